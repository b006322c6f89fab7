#pragma once
// Appending styled text to the read-only output pane in one step. Where the toolkit would
// otherwise have to hide its whole text store while text is added (and a screen reader then
// hears the entire pane removed and inserted again), the text goes straight to the end of the
// store in one insertion, leaving the caret, the selection and the view where they are.
// Interface thread only.

#include <wx/font.h>
#include <wx/textctrl.h>

#include <string_view>
#include <vector>

#include "core/text/ansi.h"

namespace quorinth::platform {

// Text that takes the pane's own font and colours.
inline constexpr int kPaneLook = -1;

// Gives `font` the weight, slant and lines a look asks for.
inline void apply_look(wxFont& font, const StyleKey& key) {
  switch (font_weight(key)) {
    case FontWeight::kBold:
      font.SetWeight(wxFONTWEIGHT_BOLD);
      break;
    case FontWeight::kLight:
      font.SetWeight(wxFONTWEIGHT_LIGHT);
      break;
    case FontWeight::kNormal:
      break;
  }
  if (key.italic) font.SetStyle(wxFONTSTYLE_ITALIC);
  font.SetUnderlined(key.underline);
  font.SetStrikethrough(key.strike);
}

struct StyledSpan {
  long length;  // in characters
  int look;     // index into the update's looks, or kPaneLook
};

// Appends `utf8` (valid UTF-8), whose characters the spans cover in order, as one insertion,
// then styles it range by range. Answers false (having done nothing) where the toolkit has no
// such path; the caller then appends each span through the control itself.
bool append_styled_text(wxTextCtrl* pane, std::string_view utf8,
                        const std::vector<StyledSpan>& spans,
                        const std::vector<StyleKey>& looks);

// The pane's lines (the empty one after a final line end included), in constant time; -1 where
// the control's own count is to be used.
long line_count(wxTextCtrl* pane);

// Where the pane's newest line starts (line ends at the very end not counted), reading only that
// line; -1 where the control's own text is to be read instead.
long newest_line_start(wxTextCtrl* pane);

// Removes the pane's first `lines` lines without moving the caret, the selection or the view off
// the text that stays, and answers the characters removed; -1 (having done nothing) where the
// control's own removal is to be used.
long remove_leading_lines(wxTextCtrl* pane, long lines);

// Puts the caret at `position` (a character offset; past the end means the end) without
// scrolling the view to it. Answers false (having done nothing) where the toolkit's own caret
// placement does not scroll, or where there is no such path; the caller then uses the control's.
bool place_caret_without_scrolling(wxTextCtrl* pane, long position);

// Whether the pane carries out a request to show a position only once it has laid its text out,
// dropping the request when the view is scrolled in the meantime. Such a pane needs no nudge to
// commit a scroll, and a nudge right after showing a position would undo it.
bool shows_positions_after_layout();

// Scrolls the pane so that its end is at the bottom of the view, also when the pane has not laid
// out all of its text yet. Answers false (having done nothing) where the control's own way to
// show a position is to be used.
bool show_end(wxTextCtrl* pane);

// Removes every style that append_styled_text gave the pane's text and forgets the looks made
// so far, before the whole text takes one style again and the pane's own font or colours
// change.
void clear_appended_styles(wxTextCtrl* pane);

}  // namespace quorinth::platform
