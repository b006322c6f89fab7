#include <wx/font.h>

#include "platform/look.h"

namespace quorinth::platform {

// Windows menus show the text after a label's tab at the right of the item by themselves.
void show_menu_reminder(wxMenuItem*, const std::string&) {}

// Menus, message boxes and scroll bars follow the system's own settings here.
void apply_interface_look(int) {}

std::string drawn_face_name(const wxFont& font) {
  return std::string(font.GetFaceName().utf8_str());
}

}  // namespace quorinth::platform
