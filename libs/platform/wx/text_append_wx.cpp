// Toolkits whose text controls freeze without replacing their text store take the ordinary
// path: the control's own appends and removals inside a freeze.
#include "platform/text_append.h"

namespace quorinth::platform {

bool append_styled_text(wxTextCtrl*, std::string_view, const std::vector<StyledSpan>&,
                        const std::vector<StyleKey>&) {
  return false;
}

long line_count(wxTextCtrl*) { return -1; }

long newest_line_start(wxTextCtrl*) { return -1; }

long remove_leading_lines(wxTextCtrl*, long) { return -1; }

bool place_caret_without_scrolling(wxTextCtrl*, long) { return false; }

bool shows_positions_after_layout() { return false; }

bool show_end(wxTextCtrl*) { return false; }

void clear_appended_styles(wxTextCtrl*) {}

}  // namespace quorinth::platform
