/*
 * Copies UTF-8 text as one wxTextDataObject, which the clipboard owns after SetData, so nothing
 * here deletes it.
 */
#include "ui/clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace quorinth::ui {

bool copy_to_clipboard(const std::string& text) {
  if (wxTheClipboard == nullptr || !wxTheClipboard->Open()) return false;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
  wxTheClipboard->Flush();
  wxTheClipboard->Close();
  return true;
}

}  // namespace quorinth::ui
