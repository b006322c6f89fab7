/*
 * Asks the native edit control to scroll its caret into view; null is ignored.
 */
#include <windows.h>
#include <wx/textctrl.h>

#include "platform/text_caret.h"

namespace quorinth::platform {

void scroll_caret_into_view(wxTextCtrl* control) {
  if (control == nullptr) return;
  ::SendMessage(static_cast<HWND>(control->GetHandle()), EM_SCROLLCARET, 0, 0);
}

}  // namespace quorinth::platform
