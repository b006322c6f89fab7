#pragma once
// The panes' focus, mouse, text and key events turned into calls on the focus keeper, and the
// output pane's own keys: Enter submits the input, typed characters move to the input pane.
// Interface thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/focus_keeper.h"

class wxFocusEvent;
class wxFrame;
class wxKeyEvent;
class wxTextCtrl;

namespace quorinth {
class CommandEntry;
}

namespace quorinth::ui {

// Where the newest line of a pane's text starts, its line ends at the very end not counted.
long newest_line_start(wxTextCtrl* control);

// Both panes behind the focus keeper's view of them.
class WxFocusPanes final : public FocusPanes {
 public:
  WxFocusPanes(wxTextCtrl* input, wxTextCtrl* output) : input_(input), output_(output) {}

  bool has_focus(Pane pane) const override;
  void set_focus(Pane pane) override;
  std::optional<PaneViewState> read_view(Pane pane) const override;
  void set_scroll_position(Pane pane, int position) override;
  void set_selection(Pane pane, TextRange range) override;
  void set_insertion_point(Pane pane, long position) override;
  void show_position(Pane pane, long position) override;
  long last_position(Pane pane) const override;
  long newest_line_start(Pane pane) const override;
  void scroll_lines(Pane pane, int lines) override;
  void scroll_input_caret_into_view() override;
  bool left_button_down() const override;
  void insert_into_input(std::string_view utf8) override;

 private:
  wxTextCtrl* pane(Pane which) const { return which == Pane::input ? input_ : output_; }

  wxTextCtrl* input_;
  wxTextCtrl* output_;
};

class PaneKeys {
 public:
  PaneKeys(std::string platform_kind, wxFrame* frame, wxTextCtrl* input, wxTextCtrl* output,
           const ClientState& state, InputView& input_view, CommandEntry& entry,
           InterfaceThread& ui, FocusKeeper::Hooks hooks);

  // Focus, activation, mouse and text events of the panes and the frame, and the output
  // pane's keys. Once, at the end of start-up.
  void bind();

  FocusKeeper& keeper() { return keeper_; }

  // Offered every key of the output pane first; answers true when it took the key.
  void set_buffer_keys(std::function<bool(const wxKeyEvent&)> buffer_keys) {
    buffer_keys_ = std::move(buffer_keys);
  }

 private:
  void on_output_key_down(wxKeyEvent& event);
  void on_output_char_to_input(wxKeyEvent& event);

  wxFrame* frame_;
  wxTextCtrl* input_;
  wxTextCtrl* output_;
  InputView& input_view_;
  CommandEntry& entry_;
  WxFocusPanes panes_;
  FocusKeeper keeper_;
  std::function<bool(const wxKeyEvent&)> buffer_keys_;
};

}  // namespace quorinth::ui
