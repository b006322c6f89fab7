#pragma once
// How the client's windows look to a low-vision player where the toolkit decides it: text after
// the tab of a menu label that names no key, the size of the text the toolkit draws itself
// (menus, message boxes), scroll bars that stay and can be seen, focus rings that stand out,
// and the face a font is really drawn with. Interface thread only.

#include <string>

class wxFont;
class wxMenuItem;

namespace quorinth::platform {

// Shows `reminder` at the right of the item, where a shortcut would stand, and gives it to the
// screen reader as the item's description. For texts after a label's tab that name no key
// ("DND", "Changelogs"): some toolkits drop those.
void show_menu_reminder(wxMenuItem* item, const std::string& reminder);

// Applies the player's point size to what the toolkit draws without the client's fonts (menus,
// message boxes, tooltips), keeps every scroll bar shown and wide enough to see, and draws the
// focus of every control in a ring of the highlight colour. Called at start-up, before the first
// window, and again whenever the player's size changes.
void apply_interface_look(int point_size);

// The face the system really draws `font` with: the nearest installed face when the font's own
// face is missing. The font's own face name where the system does not say.
std::string drawn_face_name(const wxFont& font);

}  // namespace quorinth::platform
