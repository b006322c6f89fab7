#pragma once
// The commands typed in this run, oldest first, and which of them the input pane shows. Kept in
// memory only. The position is either the live position (index equal to the length: the pane
// holds fresh text) or parked on an entry, which the player may edit in place; walking away
// with the arrow keys writes such an edit back, jumping does not.
//
// Threads: interface thread only.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/input_view.h"

namespace quorinth {

class CommandHistory {
 public:
  static constexpr int PAGE_SIZE = 10;

  // `input` and `closing` (the application's closing flag) must outlive the history.
  CommandHistory(InputView& input, const std::atomic<bool>& closing);

  const std::vector<std::string>& command_history() const { return command_history_; }
  std::size_t history_index() const { return history_index_; }
  bool at_live_position() const { return history_index_ == command_history_.size(); }
  void return_to_live_position() { history_index_ = command_history_.size(); }
  // Parks on an entry chosen by other means than the history keys (a search), without
  // capturing or committing anything; an index past the end is the live position.
  void park_on_entry(std::size_t index) {
    history_index_ = index < command_history_.size() ? index : command_history_.size();
  }

  // A sent command: an empty line is recorded once, never twice in a row.
  void record_command(const std::string& line);
  // One entry as it is, whatever the newest entry is.
  void append_entry(const std::string& line) { command_history_.push_back(line); }
  // Every line of `commands` as it is, empty lines included.
  void update_history(std::string_view commands);

  void recall_previous_command();
  void recall_next_command();
  void _jump_history_absolute(long index);
  void _jump_history_page(int direction, int page_size = PAGE_SIZE);

  void _capture_live_input_if_at_bottom();
  void _commit_current_history_edit();
  void _set_input_box_text_for_history(std::string_view text);

  // The newest entry into the pane; the position does not change. False with no entries.
  bool load_last_command();

 private:
  void show_position();

  InputView& input_;
  const std::atomic<bool>& closing_;
  std::vector<std::string> command_history_;
  std::size_t history_index_ = 0;
};

}  // namespace quorinth
