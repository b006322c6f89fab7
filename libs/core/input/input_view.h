#pragma once
// What command entry and the command history need from the input pane. The window layer
// implements it over its multi-line text control; every call comes on the interface thread.
// Platform differences (changing the value without a text-change event, posting caret moves
// until after pending events) belong to the implementation.

#include <string>
#include <string_view>

namespace quorinth {

class InputView {
 public:
  virtual ~InputView() = default;

  // False once the pane is gone or being destroyed.
  virtual bool exists() const = 0;
  virtual std::string text() const = 0;
  virtual void set_text(std::string_view text) = 0;
  // Empties the pane after a submission.
  virtual void clear() = 0;
  virtual bool has_focus() const = 0;
  virtual void set_focus() = 0;
  // Caret to the end; any selection collapses.
  virtual void move_caret_to_end() = 0;
  // Once the pending events have run, scrolls so that the last position is visible.
  virtual void show_last_position_later() = 0;
};

}  // namespace quorinth
