#include "core/input/window_search.h"

#include <algorithm>

#include "core/text/ansi.h"
#include "core/text/unicode_space.h"
#include "core/text/utf8.h"

namespace quorinth {
namespace {

std::u32string lowered(std::string_view text) {
  auto out = decode_utf8(text);
  for (auto& c : out) c = simple_lower(c);
  return out;
}

}  // namespace

std::vector<long> build_matches(std::string_view text, std::string_view term) {
  std::vector<long> matches;
  const auto needle = lowered(term);
  if (needle.empty()) return matches;
  const auto haystack = lowered(text);
  std::size_t from = 0;
  for (;;) {
    const auto at = haystack.find(needle, from);
    if (at == std::u32string::npos) break;
    matches.push_back(static_cast<long>(at));
    from = at + needle.size();
  }
  return matches;
}

std::string line_at_position(std::string_view text, long pos) {
  const auto chars = decode_utf8(text);
  const auto size = static_cast<long>(chars.size());
  const long at = std::clamp(pos, 0L, size);
  long start = at;
  while (start > 0 && chars[static_cast<std::size_t>(start - 1)] != U'\n') --start;
  long end = at;
  while (end < size && chars[static_cast<std::size_t>(end)] != U'\n') ++end;
  return encode_utf8(std::u32string_view(chars).substr(static_cast<std::size_t>(start),
                                                       static_cast<std::size_t>(end - start)));
}

long text_length(std::string_view text) { return static_cast<long>(decode_utf8(text).size()); }

void WindowSearch::search(std::string_view entered, bool output_has_focus) {
  const std::string term(trim_ascii(entered));
  if (term.empty()) return;
  search_term_ = term;
  search_matches_.clear();
  current_match_index_ = -1;
  if (output_has_focus) {
    start_output_search(term);
  } else {
    start_history_search(term);
  }
}

void WindowSearch::start_output_search(std::string_view term) {
  const auto text = view_.output_text();
  auto matches = build_matches(text, term);
  search_target_ = Target::output;
  search_term_ = std::string(term);
  search_matches_ = std::move(matches);
  current_match_index_ = -1;
  if (search_matches_.empty()) {
    speak_quietly("No match found in output.");
    return;
  }
  const long caret = view_.output_insertion_point().value_or(0);
  const auto it = std::lower_bound(search_matches_.begin(), search_matches_.end(), caret);
  const bool wrapped = it == search_matches_.end();
  current_match_index_ = wrapped ? 0 : static_cast<int>(it - search_matches_.begin());
  select_output_match(search_matches_[static_cast<std::size_t>(current_match_index_)], wrapped);
}

void WindowSearch::start_history_search(std::string_view term) {
  const auto history = view_.command_history();
  const auto needle = lowered(term);
  std::vector<long> matches;
  if (!needle.empty()) {
    for (std::size_t i = 0; i < history.size(); ++i) {
      if (lowered(history[i]).find(needle) != std::u32string::npos) {
        matches.push_back(static_cast<long>(i));
      }
    }
  }
  search_target_ = Target::history;
  search_term_ = std::string(term);
  search_matches_ = std::move(matches);
  current_match_index_ = -1;
  if (search_matches_.empty()) {
    speak_quietly("No match found in command history.");
    return;
  }
  const auto parked = view_.history_index();
  bool wrapped = false;
  if (parked < history.size()) {
    const auto it =
        std::lower_bound(search_matches_.begin(), search_matches_.end(), static_cast<long>(parked));
    wrapped = it == search_matches_.end();
    current_match_index_ = wrapped ? 0 : static_cast<int>(it - search_matches_.begin());
  } else {
    current_match_index_ = static_cast<int>(search_matches_.size()) - 1;
  }
  select_history_match(
      static_cast<std::size_t>(search_matches_[static_cast<std::size_t>(current_match_index_)]),
      wrapped);
}

void WindowSearch::goto_match(int direction) {
  if (!search_target_ || search_matches_.empty()) {
    speak_quietly("No matches to go to.");
    return;
  }
  if (*search_target_ == Target::output) {
    goto_output_match(direction);
  } else {
    goto_history_match(direction);
  }
}

void WindowSearch::output_trimmed(long removed) {
  if (removed <= 0 || search_target_ != Target::output) return;
  const auto gone = std::lower_bound(search_matches_.begin(), search_matches_.end(), removed);
  const int dropped = static_cast<int>(gone - search_matches_.begin());
  search_matches_.erase(search_matches_.begin(), gone);
  for (long& match : search_matches_) match -= removed;
  // A current match that left with the text was before every match that stayed.
  current_match_index_ = current_match_index_ >= dropped ? current_match_index_ - dropped : -1;
  if (search_output_selection_) {
    auto& [from, to] = *search_output_selection_;
    from = std::max(0L, from - removed);
    to = std::max(0L, to - removed);
  }
  // The scroll position counts in the pane's own units, which the removed lines changed.
  search_output_scroll_pos_.reset();
}

WindowSearch::Step WindowSearch::step_from_current(int direction) const {
  const int count = static_cast<int>(search_matches_.size());
  const int next = current_match_index_ + direction;
  if (next >= count) return {0, true};
  if (next < 0) return {count - 1, true};
  return {next, false};
}

WindowSearch::Step WindowSearch::step_from_anchor(long anchor, int direction) const {
  const int count = static_cast<int>(search_matches_.size());
  if (direction > 0) {
    const auto it = std::lower_bound(search_matches_.begin(), search_matches_.end(), anchor);
    if (it == search_matches_.end()) return {0, true};
    return {static_cast<int>(it - search_matches_.begin()), false};
  }
  const auto it = std::lower_bound(search_matches_.begin(), search_matches_.end(), anchor);
  if (it == search_matches_.begin()) return {count - 1, true};
  return {static_cast<int>(it - search_matches_.begin()) - 1, false};
}

bool WindowSearch::output_moved_away() {
  if (search_output_scroll_pos_ && view_.output_scroll_position() != search_output_scroll_pos_) {
    return true;
  }
  return search_output_selection_ && view_.output_selection() != search_output_selection_;
}

long WindowSearch::output_anchor(int direction) {
  if (const auto selection = view_.output_selection();
      selection && selection->first != selection->second) {
    return direction > 0 ? selection->second : selection->first;
  }
  if (const auto caret = view_.output_insertion_point()) return *caret;
  if (const auto line = view_.output_scroll_position()) {
    if (const auto offset = view_.output_line_offset(*line)) return *offset;
  }
  return 0;
}

void WindowSearch::goto_output_match(int direction) {
  if (search_matches_.empty()) return;
  const Step step = output_moved_away() ? step_from_anchor(output_anchor(direction), direction)
                                        : step_from_current(direction);
  current_match_index_ = step.index;
  select_output_match(search_matches_[static_cast<std::size_t>(step.index)], step.wrapped);
}

void WindowSearch::goto_history_match(int direction) {
  if (search_matches_.empty()) return;
  const auto parked = view_.history_index();
  const bool moved = search_history_index_ && parked != *search_history_index_;
  const Step step =
      moved ? step_from_anchor(static_cast<long>(parked), direction) : step_from_current(direction);
  current_match_index_ = step.index;
  select_history_match(
      static_cast<std::size_t>(search_matches_[static_cast<std::size_t>(step.index)]),
      step.wrapped);
}

void WindowSearch::select_output_match(long offset, bool wrapped) {
  if (wrapped) view_.bell();
  const long end = offset + text_length(search_term_);
  view_.select_output(offset, end);
  search_output_selection_ = view_.output_selection().value_or(SearchView::Selection{offset, end});
  search_output_scroll_pos_ = view_.output_scroll_position();
  try {
    const std::string line(trim_ascii(_ansi_strip(line_at_position(view_.output_text(), offset))));
    if (!line.empty()) view_.speak(line);
  } catch (...) {
    // Speaking is a courtesy here; the selection already shows the match.
  }
}

void WindowSearch::select_history_match(std::size_t history_index, bool wrapped) {
  if (wrapped) view_.bell();
  const auto history = view_.command_history();
  if (history_index >= history.size()) return;
  const auto& entry = history[history_index];
  view_.show_history_entry(history_index, entry);
  search_history_index_ = history_index;
  if (!entry.empty()) speak_quietly(entry);
}

void WindowSearch::speak_quietly(const std::string& text) {
  try {
    view_.speak(text);
  } catch (...) {
  }
}

}  // namespace quorinth
