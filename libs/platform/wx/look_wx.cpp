#include <wx/font.h>
#include <wx/listbox.h>
#include <wx/settings.h>

#include "platform/look.h"

namespace quorinth::platform {

// Windows menus show the text after a label's tab at the right of the item by themselves.
void show_menu_reminder(wxMenuItem*, const std::string&) {}

// Menus, message boxes and scroll bars follow the system's own settings here.
void apply_interface_look(int, int) {}

// These systems keep a pane's scroll bar where it is.
void keep_scroll_bar_shown(wxTextCtrl*) {}

std::string drawn_face_name(const wxFont& font) {
  return std::string(font.GetFaceName().utf8_str());
}

// What the toolkit itself allows a list row.
int list_row_height(wxListBox* list) { return list->GetCharHeight() + 4; }

int list_frame_height(wxListBox*) { return 6; }

int list_across_bar_height(wxListBox* list) {
  return wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, list);
}

}  // namespace quorinth::platform
