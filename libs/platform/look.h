#pragma once
// How the client's windows look to a low-vision player where the toolkit decides it: text after
// the tab of a menu label that names no key, the size of the text the toolkit draws itself
// (menus, message boxes), scroll bars that stay and can be seen, focus rings that stand out,
// and the face a font is really drawn with. Interface thread only.

#include <string>

class wxFont;
class wxListBox;
class wxMenuItem;
class wxTextCtrl;

namespace quorinth::platform {

// Shows `reminder` at the right of the item, where a shortcut would stand, and gives it to the
// screen reader as the item's description. For texts after a label's tab that name no key
// ("DND", "Changelogs"): some toolkits drop those.
void show_menu_reminder(wxMenuItem* item, const std::string& reminder);

// Applies the player's point size to what the toolkit draws without the client's fonts (menus,
// message boxes, tooltips), keeps every scroll bar shown and wide enough to see, and draws the
// focus of every control in a ring of the highlight colour. The menu bar takes its own size,
// which may be smaller: a bar wider than the screen would make the window wider too. Called at
// start-up, before the first window, and again whenever the player's size changes.
void apply_interface_look(int point_size, int menu_bar_point_size);

// Keeps the pane's vertical scroll bar on screen at all times, also while all its text fits, so
// a player always finds it in the same place.
void keep_scroll_bar_shown(wxTextCtrl* pane);

// The face the system really draws `font` with: the nearest installed face when the font's own
// face is missing. The font's own face name where the system does not say.
std::string drawn_face_name(const wxFont& font);

// The height one row of the list takes on screen with the list's current font, before the list
// is first shown, so a dialog can be made tall enough for its rows.
int list_row_height(wxListBox* list);
// The height the list takes beyond its rows: its frame; and the height of its scroll bar across,
// shown when its rows are wider than the list.
int list_frame_height(wxListBox* list);
int list_across_bar_height(wxListBox* list);

}  // namespace quorinth::platform
