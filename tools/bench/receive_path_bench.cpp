// Throughput of what the receiving thread does with every read: the telnet filter, line ends,
// streaming UTF-8 and the cut into lines with the lag probe and marker checks. The stream is
// generated: coloured room text, talk with accented and emoji characters, telnet negotiations
// and GMCP blocks between lines, CR LF, lone CR and LF line ends, and now and then a lag probe.
// Beside it, as the yardstick, a plain split of the same reads into copied lines at CR, LF and
// CR LF (no telnet, no UTF-8 check, no markers); the ratio of the two byte rates is the figure.
// receive_and_dispatch adds the interface thread's share: the out-of-band dispatch of every
// portion and the joined text it hands to the output.
//
//   cmake --preset release && cmake --build --preset release --target receive_path_bench
//   build/release/tools/bench/receive_path_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/line_dispatch.h"
#include "core/net/line_reader.h"
#include "core/net/telnet_stream_filter.h"

namespace {

std::string make_stream(std::size_t size, bool mostly_ascii) {
  static constexpr std::string_view ENDS[] = {"\r\n", "\n", "\r"};
  const std::string iac_negotiation = "\xFF\xFB\x46\xFF\xFD\x18";
  const std::string gmcp =
      "\xFF\xFA\xC9"
      "Char.Vitals {\"hp\": 42, \"mp\": 7}\xFF\xF0";
  std::string stream;
  stream.reserve(size + 256);
  for (std::size_t n = 0; stream.size() < size; ++n) {
    if (n % 50 == 0) stream += iac_negotiation;
    if (n % 97 == 0) stream += gmcp;
    if (n % 211 == 0)
      stream += "#$#perform_network_123456";
    else if (n % 3 == 0)
      stream += "\x1b[1;36mThe Lantern Hall\x1b[0m, where lanterns sway";
    else if (mostly_ascii)
      stream += "Ann says, \"The tide is turning, meet me by the pier.\"";
    else
      stream +=
          "Zo\xC3\xAB says, \"Caf\xC3\xA9 \xE2\x98\x95 at the pier \xF0\x9F\x8C\x8A "
          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"";
    stream += ENDS[n % 3];
  }
  return stream;
}

void receive_path(benchmark::State& state) {
  const std::string stream = make_stream(8u << 20, state.range(0) == 0);
  const auto read_size = static_cast<std::size_t>(state.range(1));
  std::size_t lines = 0;
  for (auto _ : state) {
    quorinth::TelnetStreamFilter filter;
    quorinth::LineReader reader;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      const std::string text = filter.feed(std::string_view(stream).substr(at, read_size));
      if (text.empty()) continue;
      lines += reader.feed(text).lines.size();
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["lines"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

// What a receiver that only cuts lines would do: copy each line, its end made LF.
void copying_line_split(benchmark::State& state) {
  const std::string stream = make_stream(8u << 20, state.range(0) == 0);
  const auto read_size = static_cast<std::size_t>(state.range(1));
  std::size_t lines = 0;
  for (auto _ : state) {
    std::string partial;
    bool after_cr = false;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      const std::string_view bytes = std::string_view(stream).substr(at, read_size);
      std::vector<std::string> complete;
      std::size_t start = 0;
      if (after_cr && !bytes.empty() && bytes.front() == '\n') start = 1;
      after_cr = false;
      // The next CR and the next LF, each found with the library's fast byte search.
      std::size_t cr = bytes.find('\r', start);
      std::size_t lf = bytes.find('\n', start);
      while (cr != std::string_view::npos || lf != std::string_view::npos) {
        const std::size_t end = std::min(cr, lf);
        partial.append(bytes.substr(start, end - start));
        partial += '\n';
        complete.push_back(std::move(partial));
        partial.clear();
        start = end + 1;
        if (end == cr) {
          if (start == bytes.size()) {
            after_cr = true;
          } else if (bytes[start] == '\n') {
            ++start;
          }
          cr = bytes.find('\r', start);
        }
        if (lf < start) lf = bytes.find('\n', start);
      }
      partial.append(bytes.substr(start));
      lines += complete.size();
      benchmark::DoNotOptimize(complete.data());
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["lines"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

void receive_and_dispatch(benchmark::State& state) {
  const std::string stream = make_stream(8u << 20, state.range(0) == 0);
  const auto read_size = static_cast<std::size_t>(state.range(1));
  std::size_t shown = 0;
  quorinth::DispatchHooks hooks;
  hooks.update_output = [&shown](std::string text) { shown += text.size(); };
  hooks.process_client_command = [](std::string_view) {};
  quorinth::MessageDispatcher dispatcher(std::move(hooks));
  for (auto _ : state) {
    quorinth::TelnetStreamFilter filter;
    quorinth::LineReader reader;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
      const std::string text = filter.feed(std::string_view(stream).substr(at, read_size));
      if (text.empty()) continue;
      quorinth::LineReader::Batch batch = reader.feed(text);
      dispatcher.handle_message(std::move(batch.lines));
    }
    benchmark::DoNotOptimize(shown);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

}  // namespace

// Arguments: 0 = mostly ASCII text, 1 = much non-ASCII text; bytes per read.
BENCHMARK(receive_path)
    ->ArgNames({"non_ascii", "read"})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Args({0, 512})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(copying_line_split)
    ->ArgNames({"non_ascii", "read"})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Args({0, 512})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(receive_and_dispatch)
    ->ArgNames({"non_ascii", "read"})
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
