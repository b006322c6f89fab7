#pragma once
// Brings a text control's caret into view by the system's own means, for controls whose
// programmatic caret moves the toolkit does not always follow with the scroll position.

class wxTextCtrl;

namespace quorinth::platform {

void scroll_caret_into_view(wxTextCtrl* control);

}  // namespace quorinth::platform
