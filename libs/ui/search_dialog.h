#pragma once
// Find in the output pane or the command history: the panes as the core's search sees them,
// and the dialog that asks for the term. Interface thread only.

#include <functional>
#include <optional>
#include <string>

#include "core/input/window_search.h"

class wxTextCtrl;
class wxWindow;

namespace quorinth {
class CommandHistory;
class InputView;
}  // namespace quorinth

namespace quorinth::ui {

class WxSearchView final : public SearchView {
 public:
  struct Hooks {
    std::function<void(const std::string&)> speak;
    // After a match is selected, so coming back to the window keeps it.
    std::function<void()> output_match_selected;
    std::function<void()> history_match_selected;
  };

  WxSearchView(wxTextCtrl* output, wxTextCtrl* input, InputView& input_view,
               CommandHistory& history, Hooks hooks);

  std::string output_text() override;
  std::optional<long> output_insertion_point() override;
  std::optional<Selection> output_selection() override;
  std::optional<long> output_scroll_position() override;
  std::optional<long> output_line_offset(long line) override;
  void select_output(long start, long end) override;
  std::vector<std::string> command_history() override;
  std::size_t history_index() override;
  void show_history_entry(std::size_t index, const std::string& text) override;
  void speak(const std::string& text) override;
  void bell() override;

 private:
  // The search counts characters; the control's positions count its string units.
  long to_chars(long position);
  long to_position(long chars);

  wxTextCtrl* output_;
  wxTextCtrl* input_;
  InputView& input_view_;
  CommandHistory& history_;
  Hooks hooks_;
};

// The modal "Find:" dialog; nothing unless closed with OK.
std::optional<std::string> ask_search_term(wxWindow* parent);

}  // namespace quorinth::ui
