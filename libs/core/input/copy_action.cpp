/*
 * Picks the text and the announcement for a copy by focus, the output pane winning if both flags
 * are set, and trims line ends from either text through clipboard_text.
 */
#include "core/input/copy_action.h"

#include "core/text/ansi.h"

namespace quorinth {

std::string clipboard_text(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<CopyAction> copy_action(bool output_focused, bool input_focused,
                                      const std::function<std::string()>& output_text,
                                      const std::vector<std::string>& command_history) {
  if (output_focused) {
    return CopyAction{"Copied output buffer to clipboard.",
                      clipboard_text(_ansi_strip(output_text ? output_text() : std::string()))};
  }
  if (input_focused) {
    std::string joined;
    for (std::size_t i = 0; i < command_history.size(); ++i) {
      // Line feeds go between entries only. Empty entries at the end still vanish in the trim: "n"
      // followed by "" joins to "n" plus a line feed and is copied as "n".
      if (i > 0) joined += '\n';
      joined += command_history[i];
    }
    return CopyAction{"Copied input buffer to clipboard.", clipboard_text(std::move(joined))};
  }
  return std::nullopt;
}

}  // namespace quorinth
