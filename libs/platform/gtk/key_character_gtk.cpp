#include <gdk/gdk.h>
#include <wx/event.h>

#include "platform/key_character.h"

namespace quorinth::platform {

// A read-only GtkTextView keeps its input method off, so the toolkit makes no character event;
// the key value of the press, with Shift and the layout applied, names the character.
std::optional<char32_t> typed_character_of_key_down(const wxKeyEvent& event) {
  const guint32 unicode = gdk_keyval_to_unicode(event.GetRawKeyCode());
  if (unicode == 0) return std::nullopt;
  return static_cast<char32_t>(unicode);
}

}  // namespace quorinth::platform
