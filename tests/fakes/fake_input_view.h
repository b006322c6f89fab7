#pragma once
// The input pane in a test.

#include <string>
#include <string_view>

#include "core/input/input_view.h"

namespace quorinth::testing {

class FakeInputView final : public InputView {
 public:
  bool exists() const override { return alive; }
  std::string text() const override { return value; }
  void set_text(std::string_view text) override {
    value = text;
    caret_at_end = false;
    ++sets;
  }
  void clear() override {
    value.clear();
    ++clears;
  }
  bool has_focus() const override { return focused; }
  void set_focus() override { focused = true; }
  void move_caret_to_end() override { caret_at_end = true; }
  void show_last_position_later() override { ++scrolls_to_end; }

  std::string value;
  bool alive = true;
  bool focused = false;
  bool caret_at_end = false;
  int sets = 0;
  int clears = 0;
  int scrolls_to_end = 0;
};

}  // namespace quorinth::testing
