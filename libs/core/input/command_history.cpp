/*
 * Steps the input pane through earlier commands. Before a move, unsent text that differs from the
 * newest entry is filed as a new one, and the arrow steps also write back an edited entry; then
 * the index changes and show_position fills the pane from it, or empties it at the live position.
 * In the jumps the capture comes first, since it can lengthen the list.
 */
#include "core/input/command_history.h"

#include <algorithm>

#include "core/app/quietly.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

std::string without_trailing_spaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

CommandHistory::CommandHistory(InputView& input, const std::atomic<bool>& closing)
    : input_(input), closing_(closing) {}

void CommandHistory::record_command(const std::string& line) {
  if (!(line.empty() && !command_history_.empty() && command_history_.back().empty())) {
    // Appending leaves history_index_ alone, so an index that was live now points at the new entry
    // until return_to_live_position is called.
    command_history_.push_back(line);
  }
}

void CommandHistory::update_history(std::string_view commands) {
  for (std::string_view line : split_lines(commands)) command_history_.emplace_back(line);
}

void CommandHistory::_capture_live_input_if_at_bottom() {
  if (!at_live_position()) return;
  std::string text;
  quietly([&] { text = input_.text(); });
  const std::string_view typed = strip_space(text);
  if (!typed.empty() && (command_history_.empty() || command_history_.back() != typed)) {
    command_history_.emplace_back(typed);
  }
  // The list may just have grown, so the index follows to stay live. With 3 entries and a new
  // draft both become 4, and recall_previous_command then steps back onto the draft at 3.
  history_index_ = command_history_.size();
}

void CommandHistory::_commit_current_history_edit() {
  if (closing_.load() || at_live_position()) return;
  bool alive = false;
  std::string text;
  quietly([&] {
    alive = input_.exists();
    if (alive) text = input_.text();
  });
  // A pane that is gone leaves the text empty here, and writing that back would wipe the entry.
  if (!alive) return;
  text = without_trailing_spaces(std::move(text));
  if (command_history_[history_index_] != text) command_history_[history_index_] = text;
}

void CommandHistory::_set_input_box_text_for_history(std::string_view text) {
  std::string current;
  quietly([&] { current = input_.text(); });
  if (current != text) {
    bool had_focus = false;
    quietly([&] { had_focus = input_.has_focus(); });
    quietly([&] { input_.set_text(text); });
    if (had_focus) quietly([&] { input_.set_focus(); });
  }
  quietly([&] { input_.move_caret_to_end(); });
}

void CommandHistory::show_position() {
  _set_input_box_text_for_history(at_live_position() ? std::string_view{}
                                                     : command_history_[history_index_]);
}

void CommandHistory::recall_previous_command() {
  _capture_live_input_if_at_bottom();
  if (command_history_.empty()) return;
  _commit_current_history_edit();
  if (history_index_ > 0) --history_index_;
  show_position();
}

void CommandHistory::recall_next_command() {
  _commit_current_history_edit();
  if (at_live_position()) {
    _capture_live_input_if_at_bottom();
    _set_input_box_text_for_history({});
    return;
  }
  ++history_index_;
  show_position();
}

void CommandHistory::_jump_history_absolute(long index) {
  _capture_live_input_if_at_bottom();
  const long length = static_cast<long>(command_history_.size());
  history_index_ = static_cast<std::size_t>(std::clamp(index, 0L, length));
  show_position();
}

void CommandHistory::_jump_history_page(int direction, int page_size) {
  // Captured here as well because the index is read before the call below. With 12 entries and a
  // new draft the index becomes 13, and a page back gives 13 - 10 = 3; the second capture finds
  // the draft already newest and adds nothing.
  _capture_live_input_if_at_bottom();
  _jump_history_absolute(static_cast<long>(history_index_) +
                         static_cast<long>(direction) * page_size);
}

bool CommandHistory::load_last_command() {
  if (command_history_.empty()) return false;
  quietly([&] { input_.set_text(command_history_.back()); });
  return true;
}

}  // namespace quorinth
