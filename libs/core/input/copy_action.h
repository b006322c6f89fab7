#pragma once
// Alt+C: the output pane's text, or the command history, onto the clipboard, by which pane has
// focus. Decided here; the window layer only reads the panes and writes the clipboard.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorinth {

struct CopyAction {
  std::string announcement;  // said before the copy, also when the clipboard then refuses
  std::string text;          // ready for the clipboard
};

// Nothing when neither pane has focus. `output_text` is read only when the output pane has it.
std::optional<CopyAction> copy_action(bool output_focused, bool input_focused,
                                      const std::function<std::string()>& output_text,
                                      const std::vector<std::string>& command_history);

// What goes on the clipboard for a text: without its trailing CR and LF characters.
std::string clipboard_text(std::string text);

}  // namespace quorinth
