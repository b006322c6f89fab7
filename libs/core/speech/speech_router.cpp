#include "core/speech/speech_router.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/text/ansi.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

const char* flag(bool value) { return value ? "True" : "False"; }

}  // namespace

SpeechRouter::SpeechRouter(Config config, ClientState& state, OutputPipeline& pipeline,
                           InterfaceThread& ui, const MonotonicClock& clock,
                           const std::atomic<bool>& closing)
    : config_(std::move(config)),
      state_(state),
      pipeline_(pipeline),
      ui_(ui),
      clock_(clock),
      closing_(closing),
      windows_(config_.platform_kind.find("windows") != std::string::npos),
      mac_(config_.platform_kind.find("mac") != std::string::npos) {
  if (windows_) {
    worker_ = std::make_unique<SpeechWorker>([this] { return _init_screen_reader(); }, clock_,
                                             closing_, config_.worker);
  }
  pipeline_.set_speech(this);
}

SpeechRouter::~SpeechRouter() {
  // A screen reader that stopped answering holds the worker; the exit must not wait for it, so
  // the worker is left to end with the process.
  if (worker_ && !worker_->close_and_wait(WORKER_EXIT_WAIT_SECONDS)) (void)worker_.release();
  pipeline_.release_speech(this);
}

void SpeechRouter::prepare_backend() {
  // On Windows the worker makes the bridge with the first text: its COM objects and libraries
  // belong to the thread that made them.
  if (!windows_) _init_screen_reader();
}

bool SpeechRouter::speech_available() { return windows_ || _init_screen_reader() != nullptr; }

bool SpeechRouter::_fast_reader_enabled() const {
  const auto it = state_.settings.find("fast_reader");
  return it != state_.settings.end() && it->is_boolean() && it->get<bool>();
}

std::optional<SpeechChunk> SpeechRouter::chunk_for(std::string_view message) {
  if (state_.dnd_mode || !speech_available()) return std::nullopt;
  // Before the pane exists nothing has set colours yet, so the text is taken as it is.
  auto lines = speech_lines(pipeline_.ready() ? _ansi_strip(message) : std::string(message));
  if (lines.empty()) return std::nullopt;
  return SpeechChunk{_fast_reader_enabled(), std::move(lines), false};
}

void SpeechRouter::announce_to_screen_reader(std::string_view message, int update_output) {
  try {
    auto chunk = chunk_for(message);
    if (update_output == 1) {
      pipeline_.queue_announcement(message, std::move(chunk));
      return;
    }
    _flush_pending_output_now();
    if (chunk) _speak_output_speech_chunks({std::move(*chunk)});
  } catch (const std::exception& e) {
    log_client_error(std::string("Error in announce_to_screen_reader: ") + e.what(),
                     "announce_to_screen_reader");
  }
}

void SpeechRouter::use_reader(const std::string& text, bool interrupt) {
  if (closing_.load()) return;
  auto timing =
      profiler::span("speech.use_reader", 1,
                     "chars=" + std::to_string(text.size()) + " interrupt=" + flag(interrupt));
  if (!interrupt) _flush_pending_output_now();
  if (windows_) {
    worker_->_queue_windows_speech(text, interrupt);
    return;
  }
  const auto backend = _init_screen_reader();
  if (!backend) return;
  // VoiceOver reads a focused output pane by itself; speaking as well would say it twice.
  if (mac_ && pipeline_.output_has_focus() && text != "Input" && text != "Output") return;
  try {
    backend->speak(text, false);
  } catch (const std::exception& e) {
    log_client_error(std::string("Screen reader speak failed: ") + e.what(), "use_reader");
  }
}

void SpeechRouter::interrupt_speech() {
  if (windows_) {
    worker_->_drain_windows_speech_queue([this] { pipeline_.clear_pending_speech(); });
  } else {
    try {
      pipeline_.clear_pending_speech();
    } catch (...) {
    }
  }
  const auto backend = mac_ ? _init_screen_reader() : screen_reader();
  if (!backend) return;
  try {
    backend->stop();
  } catch (const std::exception& e) {
    log_client_error(std::string("Speech interrupt failed: ") + e.what(), "interrupt_speech");
  }
}

void SpeechRouter::announce_output_history(int num) {
  const auto& history = pipeline_.output_history();
  if (num < 1 || history.size() < static_cast<std::size_t>(num)) {
    _last_output_history_shortcut.reset();
    _last_output_history_shortcut_at = 0.0;
    announce_to_screen_reader("Not enough items in output history.");
    return;
  }
  const std::string line = history[history.size() - static_cast<std::size_t>(num)];
  const double now = clock_.now();
  const bool again = _last_output_history_shortcut == num &&
                     now - _last_output_history_shortcut_at <= DOUBLE_PRESS_SECONDS;
  _last_output_history_shortcut = num;
  _last_output_history_shortcut_at = now;
  if (!again) {
    announce_to_screen_reader(line, 0);
    return;
  }
  if (config_.copy_to_clipboard) {
    std::string copied = line;
    while (!copied.empty() && (copied.back() == '\n' || copied.back() == '\r')) copied.pop_back();
    config_.copy_to_clipboard(copied);
  }
  announce_to_screen_reader("Copied output history item to clipboard.", 0);
}

void SpeechRouter::_send_output_lines(const std::vector<std::string>& lines,
                                      std::optional<bool> fast) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    if (!is_blank(line)) kept.push_back(line);
  }
  if (kept.empty()) return;
  const bool fast_mode = fast.value_or(_fast_reader_enabled());
  auto timing = profiler::span("speech.send_output_lines", static_cast<double>(kept.size()),
                               "lines=" + std::to_string(kept.size()) + " fast=" + flag(fast_mode));
  if (windows_) {
    worker_->_queue_windows_speech_batch(fast_mode ? std::vector{join_lines(kept)} : kept);
  } else if (fast_mode) {
    use_reader(join_lines(kept));
  } else {
    for (const auto& line : kept) use_reader(line);
  }
}

void SpeechRouter::cut_current_speech() {
  // Only what was handed over already: the text still waiting for the pane came after the
  // line that cuts in, and keeps its speech.
  if (windows_) worker_->_drain_windows_speech_queue([] {});
  if (const auto backend = screen_reader()) {
    try {
      backend->stop();
    } catch (const std::exception& e) {
      log_client_error(std::string("Speech interrupt failed: ") + e.what(), "interrupt_speech");
    }
  }
}

void SpeechRouter::_speak_output_speech_chunks(const std::vector<SpeechChunk>& all_chunks) {
  // A chunk that cuts in makes everything handed over before it moot.
  auto cut = std::find_if(all_chunks.rbegin(), all_chunks.rend(),
                          [](const SpeechChunk& chunk) { return chunk.interrupt; });
  std::vector<SpeechChunk> kept;
  if (cut != all_chunks.rend()) {
    cut_current_speech();
    kept.assign(std::prev(cut.base()), all_chunks.end());
  }
  const std::vector<SpeechChunk>& chunks = cut != all_chunks.rend() ? kept : all_chunks;
  std::size_t line_count = 0;
  bool any_fast = false;
  for (const auto& chunk : chunks) {
    line_count += chunk.lines.size();
    any_fast = any_fast || (chunk.fast && !chunk.lines.empty());
  }
  auto timing = profiler::span(
      "speech.speak_output_chunks", static_cast<double>(std::max<std::size_t>(line_count, 1)),
      "chunks=" + std::to_string(chunks.size()) + " lines=" + std::to_string(line_count));
  if (!any_fast) {
    for (const auto& chunk : chunks) {
      if (!chunk.lines.empty()) _send_output_lines(chunk.lines, false);
    }
    return;
  }
  // Neighbouring fast chunks become one utterance; the order of everything stays.
  std::vector<std::string> collected;
  for (const auto& chunk : chunks) {
    if (chunk.lines.empty()) continue;
    if (chunk.fast) {
      collected.insert(collected.end(), chunk.lines.begin(), chunk.lines.end());
      continue;
    }
    if (!collected.empty()) {
      _send_output_lines(collected, true);
      collected.clear();
    }
    _send_output_lines(chunk.lines, false);
  }
  if (!collected.empty()) _send_output_lines(collected, true);
}

void SpeechRouter::_flush_pending_output_now() {
  if (!ui_.is_interface_thread() || !pipeline_.ready()) return;
  try {
    if (pipeline_.has_pending_output()) pipeline_._flush_output_queued();
  } catch (const std::exception& e) {
    log_client_error(std::string("Error flushing pending output before speech: ") + e.what(),
                     "_flush_pending_output_now");
  }
}

std::shared_ptr<SpeechBackend> SpeechRouter::screen_reader() const {
  std::lock_guard lock(reader_mutex_);
  return screen_reader_;
}

std::shared_ptr<SpeechBackend> SpeechRouter::_init_screen_reader() {
  if (auto existing = screen_reader()) return existing;
  std::lock_guard creating(init_mutex_);
  if (auto existing = screen_reader()) return existing;
  if (_screen_reader_init_failed_at &&
      clock_.now() - *_screen_reader_init_failed_at < INIT_RETRY_SECONDS) {
    return nullptr;
  }
  if (!config_.make_backend) return nullptr;
  try {
    std::shared_ptr<SpeechBackend> made = config_.make_backend();
    if (!made) return nullptr;
    init_failing_ = false;
    std::lock_guard lock(reader_mutex_);
    screen_reader_ = made;
    return made;
  } catch (const std::exception& e) {
    _screen_reader_init_failed_at = clock_.now();
    // A speech service that stays away would otherwise fill the error log every two seconds.
    if (!init_failing_) {
      init_failing_ = true;
      log_client_error(std::string("Screen reader init failed: ") + e.what(),
                       "_init_screen_reader");
    }
    return nullptr;
  }
}

void SpeechRouter::player_typed() {
  if (auto backend = screen_reader()) backend->player_typed();
}

void SpeechRouter::player_sent_line() {
  if (auto backend = screen_reader()) backend->player_sent_line();
}

void SpeechRouter::shutdown() {
  if (worker_) worker_->close();
  if (auto backend = screen_reader()) {
    try {
      backend->stop_backend_watcher();
    } catch (...) {
    }
  }
}

}  // namespace quorinth
