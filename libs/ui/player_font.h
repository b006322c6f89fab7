#pragma once
// The player's text size on the client's own windows: the sidebar, the status bar and every
// dialog the client builds, not only the two panes. A low-vision player who sets 48 points for
// the panes must not meet a dialog at 9. Interface thread only.

#include <wx/font.h>
#include <wx/gdicmn.h>

class wxListBox;
class wxTopLevelWindow;
class wxWindow;

namespace quorinth::ui {

// The size the client's own windows take, from the settings file.
int player_point_size();

// The system's interface face at `point_size`.
wxFont interface_font(int point_size);

// Gives `window` and every window inside it `font`.
void set_font_everywhere(wxWindow* window, const wxFont& font);

// Makes `list` tall enough to show its first `rows` rows whole (at most ten, at least one), with
// room under them for a scroll bar across when `across` is set.
void show_rows_whole(wxListBox* list, int rows, bool across = false);

// Sizes a top-level window to what it holds at its fonts: at least `min_client`, at most the
// screen's work area. A dialog, or any window not meant to be resized, gets exactly that size,
// so that window managers draw no resize handle under its buttons.
// `scrolls`, when given, is a part of the window that scrolls: when the screen is too small for
// all of it, it is the part that gives up room.
void fit_to_contents(wxTopLevelWindow* window, wxSize min_client = wxDefaultSize,
                     wxWindow* scrolls = nullptr);

// fit_to_contents for a window whose list should show `rows` rows whole: as many of them as the
// screen leaves room for, when the window would not fit otherwise.
void fit_with_rows(wxTopLevelWindow* window, wxListBox* list, int rows,
                   wxSize min_client = wxDefaultSize);

// Both of the above with the player's size, for a window whose controls all exist.
void use_player_font(wxTopLevelWindow* window, wxSize min_client = wxDefaultSize,
                     wxWindow* scrolls = nullptr);

}  // namespace quorinth::ui
