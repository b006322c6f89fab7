#include "core/output/output_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/output/scrollback.h"
#include "core/text/shown_text.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

constexpr char ESC = '\x1b';

std::string without_all(std::string text, std::string_view marker) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.erase(at, marker.size());
  }
  return text;
}

std::string cleaned(std::string text) {
  return needs_cleaning(text) ? shown_text(text) : std::move(text);
}

// Where a block of more than `budget` bytes may be cut: after the last line end within the
// budget, else (one long line) at a character boundary outside any escape sequence.
std::size_t block_cut(std::string_view text, std::size_t budget) {
  const auto line_end = text.rfind('\n', budget - 1);
  if (line_end != std::string_view::npos) return line_end + 1;
  std::size_t cut = budget;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // An SGR sequence is a few dozen bytes at most; one longer than that is shown as text anyway.
  const auto esc = cut == 0 ? std::string_view::npos : text.rfind(ESC, cut - 1);
  if (esc != std::string_view::npos && cut - esc < 64) {
    const auto tail = text.substr(esc + 1, cut - esc - 1);
    const bool open = tail.find_first_not_of("[0123456789;") == std::string_view::npos;
    if (open && esc > 0) cut = esc;
  }
  return cut == 0 ? budget : cut;
}

bool truthy(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.is_null();
}

}  // namespace

OutputPipeline::OutputPipeline(const ClientState& state, InterfaceThread& ui,
                               const std::atomic<bool>& closing, Hooks hooks)
    : state_(state), ui_(ui), closing_(closing), hooks_(std::move(hooks)) {}

void OutputPipeline::set_speech(OutputSpeech* speech) { speech_ = speech; }

void OutputPipeline::release_speech(const OutputSpeech* speech) {
  if (speech_ == speech) speech_ = nullptr;
}

void OutputPipeline::attach_view(OutputView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  std::lock_guard lock(_append_lock);
  if (!_pending_text.empty()) {
    _flush_due = false;
    arm_flush_locked();
  }
}

bool OutputPipeline::output_has_focus() const {
  if (view_ == nullptr) return false;
  try {
    return view_->has_focus();
  } catch (...) {
    return false;
  }
}

bool OutputPipeline::setting_on(const char* key, bool missing) const {
  const auto it = state_.settings.find(key);
  return it == state_.settings.end() ? missing : truthy(*it);
}

void OutputPipeline::update_output(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  update_output(joined);
}

bool OutputPipeline::server_speech_wanted() {
  return speech_ != nullptr && !state_.dnd_mode && !state_.speech_status &&
         speech_->speech_available();
}

void OutputPipeline::update_output(const std::vector<std::string>& lines,
                                   const std::vector<LineVerdict>& verdicts) {
  if (verdicts.size() != lines.size()) {
    update_output(lines);
    return;
  }
  auto timing = profiler::span("output.update_output");
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineVerdict& v = verdicts[i];
    if (v.gag) continue;
    if (v.show) {
      shown += *v.show;
      shown += '\n';
    } else {
      shown += lines[i];
    }
  }
  std::optional<SpeechChunk> chunk;
  try {
    if (server_speech_wanted()) {
      std::vector<std::string> spoken;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineVerdict& v = verdicts[i];
        // What cuts in is said first: whatever came before it would be cut at once.
        if (v.interrupt) spoken.clear();
        if (v.silent) continue;
        std::string_view text;
        if (v.speak) {
          text = *v.speak;
        } else if (v.gag) {
          continue;
        } else if (v.show) {
          text = *v.show;
        } else {
          text = lines[i];
        }
        for (auto& line : speech_lines(_ansi_strip(text))) spoken.push_back(std::move(line));
      }
      const bool interrupt = std::any_of(verdicts.begin(), verdicts.end(),
                                         [](const LineVerdict& v) { return v.interrupt; });
      if (!spoken.empty() || interrupt) {
        chunk = SpeechChunk{speech_->_fast_reader_enabled(), std::move(spoken), interrupt};
      }
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("SR error: ") + e.what(), "update_output");
  }
  if (shown.empty() && !chunk) return;
  record_output_history(shown);
  std::lock_guard lock(_append_lock);
  pend_locked(PendingBlock{std::move(shown), std::move(chunk)});
}

void OutputPipeline::update_output(std::string_view text) {
  auto timing = profiler::span("output.update_output");
  std::optional<SpeechChunk> chunk;
  try {
    if (server_speech_wanted()) {
      auto lines = speech_lines(_ansi_strip(text));
      if (!lines.empty()) chunk = SpeechChunk{speech_->_fast_reader_enabled(), std::move(lines), false};
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("SR error: ") + e.what(), "update_output");
  }
  record_output_history(text);

  std::lock_guard lock(_append_lock);
  // A portion of many long lines is shown a budget at a time, like the rest of a flood: one
  // update of megabytes holds the window while the toolkit takes it in. The speech goes with
  // the last piece, so it still follows the text.
  while (text.size() > FLUSH_BUDGET_BYTES) {
    const std::size_t cut = block_cut(text, FLUSH_BUDGET_BYTES);
    pend_locked(PendingBlock{std::string(text.substr(0, cut)), std::nullopt});
    text.remove_prefix(cut);
  }
  pend_locked(PendingBlock{std::string(text), std::move(chunk)});
}

void OutputPipeline::pend_locked(PendingBlock block) {
  pending_bytes_ += block.text.size();
  _pending_text.push_back(std::move(block));
  if (hooks_.backlog_changed) hooks_.backlog_changed(pending_bytes_);
  arm_flush_locked();
}

void OutputPipeline::queue_announcement(std::string_view text, std::optional<SpeechChunk> chunk) {
  std::lock_guard lock(_append_lock);
  // Without its own line end an announcement would run into the first line that follows it.
  std::string block(text);
  if (!block.empty() && !ends_with_line_boundary(block)) block += '\n';
  if (chunk && chunk->lines.empty()) chunk.reset();
  pend_locked(PendingBlock{std::move(block), std::move(chunk)});
}

void OutputPipeline::record_output_history(std::string_view text) {
  const auto classify = [this](std::string_view line) {
    return hooks_.is_special_text ? hooks_.is_special_text(line) : _plain_text_line(line);
  };
  // Only the last few lines stay, so only they are made, from the end: a flood would otherwise
  // copy and strip every line it brings.
  const std::vector<std::string_view> lines = split_lines_keep_ends(text);
  std::vector<std::string> records;
  for (auto it = lines.rbegin(); it != lines.rend() && records.size() < OUTPUT_HISTORY_MAX; ++it) {
    const std::string_view line = *it;
    if (is_blank(line)) continue;
    const std::string_view s = strip_trailing_space(line);
    if (s.find(GAGVOICE_MARKER) != std::string_view::npos) {
      const SpecialText special = classify(s);
      if (special.special) {
        records.push_back(cleaned(_ansi_strip(without_all(special.text, GAGVOICE_MARKER))));
        continue;
      }
    }
    if (s.ends_with(GAGALL_MARKER)) continue;
    records.push_back(cleaned(_ansi_strip(line)));
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    output_history_.push_back(std::move(*it));
  }
  while (output_history_.size() > OUTPUT_HISTORY_MAX) output_history_.pop_front();
}

void OutputPipeline::arm_flush_locked(FlushTimer timer) {
  if (_flush_due) return;
  _flush_due = true;
  const std::uint64_t generation = ++flush_generation_;
  std::weak_ptr<OutputPipeline*> weak = self_;
  auto flush = [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    OutputPipeline& pipeline = **self;
    {
      // A flush made early in the meantime already showed this batch; a later batch has its
      // own timer.
      std::lock_guard lock(pipeline._append_lock);
      if (generation != pipeline.flush_generation_) return;
    }
    pipeline._flush_output_portion();
  };
  // The rest of a large batch waits until the toolkit has laid out and painted the portion
  // before it; text it had not laid out yet would be shaped again at every paint.
  const bool started = timer == FlushTimer::batch ? ui_.call_later(FLUSH_DELAY_MS, flush)
                                                  : ui_.call_when_idle(flush);
  if (!started) _flush_due = false;
}

bool OutputPipeline::has_pending_output() const {
  std::lock_guard lock(_append_lock);
  return !handing_speech_on_ && !_pending_text.empty();
}

void OutputPipeline::clear_pending_speech() {
  std::lock_guard lock(_append_lock);
  for (PendingBlock& block : _pending_text) block.speech.reset();
}

void OutputPipeline::_flush_output_queued() { flush(SIZE_MAX); }

void OutputPipeline::_flush_output_portion() { flush(FLUSH_BUDGET_BYTES); }

void OutputPipeline::flush(std::size_t budget) {
  if (closing_.load()) return;
  auto timing = profiler::span("output.flush_queued");
  std::string joined;
  std::vector<SpeechChunk> chunks;
  {
    std::lock_guard lock(_append_lock);
    _flush_due = false;
    if (_pending_text.empty() || view_ == nullptr) return;
    // Whole blocks only: a block is one read's text, and its speech belongs to all of it.
    do {
      PendingBlock& block = _pending_text.front();
      joined += block.text;
      if (block.speech) chunks.push_back(std::move(*block.speech));
      _pending_text.pop_front();
    } while (!_pending_text.empty() && joined.size() < budget);
    pending_bytes_ -= std::min(pending_bytes_, joined.size());
    if (hooks_.backlog_changed) hooks_.backlog_changed(pending_bytes_);
    // The rest waits for a timer of its own; meanwhile the window paints and answers keys.
    if (!_pending_text.empty()) arm_flush_locked(FlushTimer::rest);
  }
  _update_output_box(joined);
  if (speech_ == nullptr || chunks.empty()) return;
  struct HandingOn {
    OutputPipeline& pipeline;
    explicit HandingOn(OutputPipeline& p) : pipeline(p) { set(true); }
    ~HandingOn() { set(false); }
    void set(bool on) {
      std::lock_guard lock(pipeline._append_lock);
      pipeline.handing_speech_on_ = on;
    }
  } handing_on(*this);
  speech_->_speak_output_speech_chunks(chunks);
}

void OutputPipeline::append_in_pieces(std::string_view text) {
  // Each append is timed on its own: the pane's cost grows with the piece, and the largest
  // single append is what holds the window.
  const bool timed = profiler::enabled();
  if (!timed && !text.empty() && text.size() <= APPEND_PIECE_MAX) {
    view_->append_text(text);
    return;
  }
  for (std::string_view piece : split_into_pieces(text, APPEND_PIECE_MAX)) {
    if (!timed) {
      view_->append_text(piece);
      continue;
    }
    auto timing =
        profiler::span("output.append_text", 1.0, "chars=" + std::to_string(piece.size()));
    view_->append_text(piece);
  }
}

void OutputPipeline::append_styled(std::string_view text, ShownTextFilter& filter) {
  // Each run goes to the view as soon as the next one looks different, through one buffer
  // whose room is kept: a flood brings hundreds of thousands of runs.
  std::string run;
  std::string shown;
  std::optional<StyleKey> run_key;
  const auto hand_over = [&] {
    if (!run_key) return;
    view_->set_default_style(*run_key);
    append_in_pieces(run);
  };
  for (const StyledRun& span : _ansi_parse_spans(text, _ansi_state)) {
    if (span.text.empty()) continue;
    shown.clear();
    filter.append(span.text, shown);
    if (shown.empty()) continue;
    StyleKey key = view_->style_key(span.style);
    if (run_key && _same_style(&*run_key, &key)) {
      run += shown;
      continue;
    }
    hand_over();
    run_key = std::move(key);
    run.assign(shown);
  }
  hand_over();
}

void OutputPipeline::_update_output_box(std::string_view text) {
  if (view_ == nullptr) return;
  auto timing = profiler::span("output.update_box");

  const bool keep_blank_lines = setting_on("blanklines_status", true);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::string_view line : split_lines(text)) {
    if (!keep_blank_lines && is_blank(line)) continue;
    // Most lines hold no tab and are used as they are.
    std::string with_tabs;
    std::string_view expanded = line;
    if (line.find('\t') != std::string_view::npos) {
      with_tabs = expand_tabs(line, TAB_SIZE);
      expanded = with_tabs;
    }
    const std::string_view s = strip_trailing_space(expanded);
    if (s.ends_with(GAGVOICE_MARKER)) {
      out += s.substr(0, s.size() - GAGVOICE_MARKER.size());
    } else if (s.ends_with(GAGALL_MARKER)) {
      continue;
    } else {
      out += expanded;
    }
    out += '\n';
  }
  if (out.empty()) return;

  bool frozen = false;
  try {
    const bool focused = view_->has_focus();
    const bool blocked = hooks_.scrolling_blocked ? hooks_.scrolling_blocked() : false;
    const TextRange selection = view_->selection();
    const long insertion = view_->insertion_point();
    std::optional<int> scroll;
    if (blocked) scroll = view_->scroll_position();

    {
      auto freeze_timing = profiler::span("output.freeze");
      view_->freeze();
      frozen = true;
    }
    // What no toolkit can show, or shows only at a cost no line is worth, never reaches it.
    ShownTextFilter filter(SHOWN_LINE_MAX_BYTES, SHOWN_UNBROKEN_MAX_BYTES);
    if (out.find(ESC) == std::string::npos) {
      std::string shown;
      shown.reserve(out.size());
      filter.append(out, shown);
      append_in_pieces(shown);
    } else {
      append_styled(out, filter);
    }

    if (!selection.empty()) {
      view_->set_selection(selection);
      if (focused) view_->show_position(selection.to);
    } else if (focused) {
      view_->set_insertion_point(insertion);
    } else if (!blocked) {
      _request_output_autoscroll();
    } else {
      if (scroll) view_->set_scroll_position(*scroll);
      view_->set_insertion_point(insertion);
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error in _update_output_box: ") + e.what(), "_update_output_box");
  }
  if (!frozen) return;
  try {
    auto thaw_timing = profiler::span("output.thaw");
    view_->thaw();
  } catch (const std::exception& e) {
    log_client_error(std::string("Error thawing output box: ") + e.what(), "_update_output_box");
  }
  try {
    trim_scrollback();
  } catch (const std::exception& e) {
    log_client_error(std::string("Error trimming output box: ") + e.what(), "_update_output_box");
  }
}

void OutputPipeline::trim_scrollback() {
  const long lines = lines_to_trim(view_->line_count(), scrollback_lines_);
  if (lines == 0) return;
  auto timing = profiler::span("output.trim", 1.0, "lines=" + std::to_string(lines));
  const TextRange selection = view_->selection();
  const long insertion = view_->insertion_point();
  const long removed = view_->remove_leading_lines(lines);
  if (removed <= 0) return;
  // Some controls carry the caret and the selection along with their text by themselves;
  // the others are told.
  const TextRange kept = shifted_after_trim(selection, removed);
  if (!kept.empty()) {
    if (view_->selection() != kept) view_->set_selection(kept);
  } else if (const long caret = shifted_after_trim(insertion, removed);
             view_->insertion_point() != caret) {
    view_->set_insertion_point(caret);
  }
  if (hooks_.output_trimmed) hooks_.output_trimmed(removed);
}

void OutputPipeline::_rest_caret_on_newest_line() {
  const long last = view_->last_position();
  long caret = last;
  if (hooks_.newest_line_start) caret = std::min(hooks_.newest_line_start(), last);
  view_->set_insertion_point(caret);
  if (caret_follow_timer_ || view_->has_focus()) return;
  std::weak_ptr<OutputPipeline*> weak = self_;
  caret_follow_timer_ = ui_.call_later(CARET_FOLLOW_INTERVAL_MS, [weak] {
    if (auto self = weak.lock()) (*self)->_caret_follow_interval_over();
  });
}

void OutputPipeline::_caret_follow_interval_over() {
  caret_follow_timer_ = false;
  if (!caret_follow_due_) return;
  caret_follow_due_ = false;
  // The player came to the pane meanwhile, selected text in it or is reading back: the caret
  // is theirs now.
  if (view_ == nullptr || view_->has_focus() || !view_->selection().empty()) return;
  if (hooks_.scrolling_blocked && hooks_.scrolling_blocked()) return;
  try {
    _rest_caret_on_newest_line();
  } catch (const std::exception& e) {
    log_client_error(std::string("Error placing the output caret: ") + e.what(),
                     "_caret_follow_interval_over");
  }
}

void OutputPipeline::_request_output_autoscroll() {
  if (_pending_output_autoscroll) return;
  _pending_output_autoscroll = true;
  std::weak_ptr<OutputPipeline*> weak = self_;
  const bool handed = ui_.safe_call_after([weak] {
    if (auto self = weak.lock()) (*self)->_apply_pending_output_autoscroll(false);
  });
  if (!handed) _pending_output_autoscroll = false;
}

void OutputPipeline::_apply_pending_output_autoscroll(bool player_back) {
  _pending_output_autoscroll = false;
  if (hooks_.scrolling_blocked && hooks_.scrolling_blocked()) return;
  if (hooks_.is_focused && !hooks_.is_focused()) {
    // Waits for the window to be activated again, which scrolls with _force_output_bottom.
    _pending_output_autoscroll = true;
    return;
  }
  _force_output_bottom(player_back);
}

void OutputPipeline::_force_output_bottom(bool player_back) {
  if (view_ == nullptr) return;
  try {
    // A focused pane reads the caret's line at once. Elsewhere the caret only has to be in
    // place by the time the focus comes, and a toolkit may lay out the caret's line anew on
    // every move: during a flood that cost more than showing the text.
    if (player_back || view_->has_focus() || !caret_follow_timer_) {
      caret_follow_due_ = false;
      _rest_caret_on_newest_line();
    } else {
      caret_follow_due_ = true;
    }
    const long last = view_->last_position();
    view_->show_position(last);
    // Some controls commit a programmatic scroll only once they have scrolled themselves.
    view_->scroll_lines(1);
    view_->scroll_lines(-1);
  } catch (...) {
  }
}

}  // namespace quorinth
