// A flood of coloured server text through everything the interface thread does with it, with
// the window replaced by a pane that only keeps the text: the network message queue drained a
// hundred reads per turn, dispatch, the session log's queue, the pending batch with its speech
// lines, the 8 ms flush, the ANSI parse into styled runs with equal neighbours merged, and the
// hand-over to a speech back end that only counts. The reads are queued at once, as when the
// server is faster than the window; the event loop runs timers on the real clock but never
// sleeps, so the 8 ms flush falls between drains as in the client.
//
// Figures: time for the whole flood, lines per second, the longest single turn of the event
// loop (how long the window would not answer a key) and the process's peak resident memory,
// which includes the whole text, as the real pane keeps it. The real pane's own cost (GTK
// appends) is not in here; tools/bench/output_flood.py measures the real client.
//
//   cmake --preset release && cmake --build --preset release --target output_flood_bench
//   build/release/tools/bench/output_flood_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/app/monotonic_clock.h"
#include "core/logs/error_log.h"
#include "core/logs/session_logger.h"
#include "core/net/line_dispatch.h"
#include "core/net/line_reader.h"
#include "core/output/network_message_queue.h"
#include "core/output/output_pipeline.h"
#include "core/speech/speech_router.h"
#include "core/storage/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// The event loop on the real clock, except that it never waits: when nothing is due it jumps
// to the next timer. Each turn runs the timers that are due and then the work handed over
// before the turn, as a toolkit loop does; every piece of work is timed on its own.
class EventLoop final : public quorinth::InterfaceThread {
 public:
  bool safe_call_after(std::function<void()> work) override {
    posted_.push_back(std::move(work));
    return true;
  }
  bool call_later(int milliseconds, std::function<void()> work) override {
    timers_.push(
        Timer{now() + std::chrono::milliseconds(milliseconds), next_id_++, std::move(work)});
    return true;
  }
  bool is_interface_thread() const override { return true; }

  void run() {
    while (!posted_.empty() || !timers_.empty()) {
      bool ran = false;
      while (!timers_.empty() && timers_.top().due <= now()) {
        auto work = std::move(const_cast<Timer&>(timers_.top()).work);
        timers_.pop();
        timed(work);
        ran = true;
      }
      std::deque<std::function<void()>> turn;
      turn.swap(posted_);
      for (auto& work : turn) timed(work);
      if (!ran && turn.empty() && !timers_.empty()) skipped_ += timers_.top().due - now();
    }
  }

  Clock::duration longest_turn{};
  std::size_t turns = 0;

 private:
  struct Timer {
    Clock::time_point due;
    long id;
    std::function<void()> work;
    bool operator<(const Timer& other) const {
      return due != other.due ? due > other.due : id > other.id;
    }
  };

  Clock::time_point now() const { return Clock::now() + skipped_; }
  void timed(std::function<void()>& work) {
    const auto started = Clock::now();
    work();
    longest_turn = std::max(longest_turn, Clock::now() - started);
    ++turns;
  }

  std::deque<std::function<void()>> posted_;
  std::priority_queue<Timer> timers_;
  Clock::duration skipped_{};
  long next_id_ = 0;
};

// A pane that keeps the text and nothing else.
class TextOnlyPane final : public quorinth::OutputView {
 public:
  bool has_focus() const override { return false; }
  quorinth::TextRange selection() const override { return {}; }
  void set_selection(quorinth::TextRange) override {}
  long insertion_point() const override { return static_cast<long>(text.size()); }
  void set_insertion_point(long) override {}
  long last_position() const override { return static_cast<long>(text.size()); }
  void show_position(long) override {}
  int scroll_position() const override { return 0; }
  void set_scroll_position(int) override {}
  void scroll_lines(int) override {}
  void freeze() override {}
  void thaw() override {}
  quorinth::StyleKey style_key(const quorinth::TextStyle& style) const override {
    return quorinth::make_style_key(style, {}, {});
  }
  void set_default_style(const quorinth::StyleKey&) override { ++style_changes; }
  void append_text(std::string_view utf8) override {
    text.append(utf8);
    ++appends;
  }
  long line_count() const override { return 0; }
  long remove_leading_lines(long) override { return 0; }

  std::string text;
  std::size_t appends = 0;
  std::size_t style_changes = 0;
};

class CountingSpeech final : public quorinth::SpeechBackend {
 public:
  bool speak(const std::string& text, bool) override {
    characters += text.size();
    ++utterances;
    return true;
  }
  void stop() override {}
  std::size_t characters = 0;
  std::size_t utterances = 0;
};

// The flood as the test server's "@flood N colour" sends it, cut as 4096-byte reads are.
std::vector<std::vector<std::string>> flood_reads(int lines) {
  std::string stream;
  for (int i = 1; i <= lines; ++i) {
    stream += "\x1b[1;" + std::to_string(31 + i % 7) + "mFlood line " + std::to_string(i) +
              "\x1b[0m of \x1b[3" + std::to_string(i % 8) + "m" + std::to_string(lines) +
              ".\x1b[0m\r\n";
  }
  quorinth::LineReader reader;
  std::vector<std::vector<std::string>> reads;
  for (std::size_t at = 0; at < stream.size(); at += 4096) {
    auto batch = reader.feed(std::string_view(stream).substr(at, 4096));
    if (!batch.lines.empty()) reads.push_back(std::move(batch.lines));
  }
  return reads;
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void output_flood(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool fast_reader = state.range(1) != 0;
  const auto folder = std::filesystem::temp_directory_path() / "quorinth-output-flood-bench";
  std::filesystem::create_directories(folder);
  quorinth::install_process_facts({folder / "quorinth", "Linux", "x86_64"});
  quorinth::set_error_log_directory(folder);
  const auto reads = flood_reads(lines);

  Clock::duration longest_turn{};
  std::size_t turns = 0;
  std::size_t spoken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorinth::ClientState client;
    client.settings = quorinth::DEFAULT_SETTINGS;
    client.settings["fast_reader"] = fast_reader;
    std::atomic<bool> closing{false};
    EventLoop loop;
    TextOnlyPane pane;
    auto speech_backend = std::make_shared<CountingSpeech>();
    quorinth::NetworkMessageQueue queue(loop, closing);
    quorinth::OutputPipeline pipeline(client, loop, closing, {});
    quorinth::SpeechRouter router(
        {"other_Linux_x86_64", [speech_backend] { return speech_backend; }, {}, {}}, client,
        pipeline, loop, quorinth::steady_clock_source(), closing);
    pipeline.attach_view(&pane);
    auto logger = std::make_unique<quorinth::Logger>("BenchFlood");
    quorinth::DispatchHooks hooks;
    hooks.update_output = [&pipeline](std::string text) { pipeline.update_output(text); };
    hooks.log_lines = [&logger](std::vector<std::string> batch) { logger->log(std::move(batch)); };
    hooks.on_interface_thread = [] { return true; };
    hooks.safe_call_after = [&loop](std::function<void()> work) {
      return loop.safe_call_after(std::move(work));
    };
    hooks.is_closing = [&closing] { return closing.load(); };
    quorinth::MessageDispatcher dispatcher(std::move(hooks));
    auto copies = reads;
    state.ResumeTiming();

    for (auto& read : copies) {
      queue.queue_network_messages(
          [&dispatcher](const std::vector<std::string>& portion) {
            dispatcher.handle_message(portion);
          },
          std::move(read));
    }
    loop.run();
    // The session log is written by its own thread; the flood is logged once it is done.
    logger->close();

    state.PauseTiming();
    longest_turn = std::max(longest_turn, loop.longest_turn);
    turns = loop.turns;
    spoken = speech_backend->utterances;
    closing = true;
    logger.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines) * state.iterations(),
                                               benchmark::Counter::kIsRate);
  state.counters["longest_turn_ms"] =
      std::chrono::duration<double, std::milli>(longest_turn).count();
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["utterances"] = static_cast<double>(spoken);
  state.counters["peak_rss_MiB"] = peak_resident_mib();
}

}  // namespace

// Arguments: lines in the flood; fast-reader mode (0 = one utterance per line).
BENCHMARK(output_flood)
    ->ArgNames({"lines", "fast_reader"})
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
