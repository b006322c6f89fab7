// The native rich edit control scrolls its caret into view whenever its selection moves, and
// wx's own appends and removals move the selection to do their work: every line the server sent
// would pull the view to the end, even while the player reads further up, scroll lock is on, or
// the player is in another application. Here the text goes in through the control's messages
// with the view put back where it was, so only the autoscroll decides whether the view follows.
#include <wx/msw/wrapwin.h>
#include <wx/textctrl.h>

#include <richedit.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_append.h"

namespace quorinth::platform {

namespace {

HWND native(wxTextCtrl* pane) { return static_cast<HWND>(pane->GetHWND()); }

bool usable(wxTextCtrl* pane) {
  return pane != nullptr && pane->GetHWND() != nullptr && pane->IsMultiLine();
}

POINT scroll_position(HWND window) {
  POINT position{};
  SendMessageW(window, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
  return position;
}

void set_scroll_position(HWND window, POINT position) {
  SendMessageW(window, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
}

CHARRANGE selection(HWND window) {
  CHARRANGE range{};
  SendMessageW(window, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
  return range;
}

void select(HWND window, LONG from, LONG to) {
  CHARRANGE range{from, to};
  SendMessageW(window, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

long top_of(HWND window, LONG position) {
  POINTL point{};
  SendMessageW(window, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), position);
  return point.y;
}

LONG text_length(HWND window) {
  GETTEXTLENGTHEX how{GTL_NUMCHARS | GTL_PRECISE, 1200};
  return static_cast<LONG>(
      SendMessageW(window, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
}

std::wstring text_between(HWND window, LONG from, LONG to) {
  std::wstring text(static_cast<size_t>(to - from) + 1, L'\0');
  TEXTRANGEW range{{from, to}, text.data()};
  const LRESULT got = SendMessageW(window, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
  text.resize(static_cast<size_t>(std::max<LRESULT>(0, got)));
  return text;
}

bool is_line_end(wchar_t c) { return c == L'\r' || c == L'\n'; }

// The control's own line numbers count wrapped rows, and the output pane wraps, so the server's
// lines are counted from the text's own line ends.
LONG start_of_line(HWND window, long line) {
  constexpr LONG kSlice = 64 * 1024;
  const LONG length = text_length(window);
  long ends_seen = 0;
  wchar_t before = 0;
  for (LONG from = 0; from < length;) {
    const std::wstring text = text_between(window, from, std::min(length, from + kSlice));
    if (text.empty()) break;
    for (size_t i = 0; i < text.size(); ++i) {
      const wchar_t c = text[i];
      const bool second_of_pair = c == L'\n' && before == L'\r';
      before = c;
      if (!is_line_end(c) || second_of_pair) continue;
      const LONG next = from + static_cast<LONG>(i) + 1;
      const bool pair_follows = c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n';
      if (++ends_seen == line) return pair_follows ? next + 1 : next;
    }
    from += static_cast<LONG>(text.size());
  }
  return length;
}

wxColour colour_of(const Rgb& c) { return wxColour(c.red, c.green, c.blue); }

wxTextAttr attr_for(wxTextCtrl* pane, const StyleKey& key) {
  wxFont font(wxFontInfo(key.point_size).Family(wxFONTFAMILY_DEFAULT).FaceName(key.face));
  apply_look(font, key);
  if (!font.IsOk()) font = pane->GetFont();
  return wxTextAttr(colour_of(key.fg), colour_of(key.bg), font);
}

}  // namespace

bool append_styled_text(wxTextCtrl* pane, std::string_view utf8,
                        const std::vector<StyledSpan>& spans,
                        const std::vector<StyleKey>& looks) {
  if (!usable(pane)) return false;
  HWND window = native(pane);
  const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
  pane->Freeze();
  const POINT view = scroll_position(window);
  const CHARRANGE kept = selection(window);
  const long start = pane->GetLastPosition();
  select(window, start, start);
  SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.wc_str()));
  // Text typed in at the end takes the look of the character before it, so every span gets its
  // look, the pane's own included.
  // Each look's font is made once per update: a flood of coloured lines takes turns among a
  // few looks, and making a font costs far more than applying it.
  const wxTextAttr pane_look(pane->GetForegroundColour(), pane->GetBackgroundColour(),
                             pane->GetFont());
  std::vector<std::optional<wxTextAttr>> made(looks.size());
  long from = start;
  for (const auto& span : spans) {
    const auto look = static_cast<std::size_t>(span.look);
    const wxTextAttr* attr = &pane_look;
    if (span.look >= 0 && look < looks.size()) {
      if (!made[look]) made[look] = attr_for(pane, looks[look]);
      attr = &*made[look];
    }
    pane->SetStyle(from, from + span.length, *attr);
    from += span.length;
  }
  select(window, kept.cpMin, kept.cpMax);
  set_scroll_position(window, view);
  pane->Thaw();
  return true;
}

long line_count(wxTextCtrl*) { return -1; }

long newest_line_start(wxTextCtrl* pane) {
  if (!usable(pane)) return -1;
  HWND window = native(pane);
  constexpr LONG kSlice = 4096;
  bool inside_line = false;  // past the line ends at the very end
  for (LONG end = text_length(window); end > 0;) {
    const LONG from = std::max<LONG>(0, end - kSlice);
    const std::wstring text = text_between(window, from, end);
    if (text.size() != static_cast<size_t>(end - from)) return -1;
    for (LONG i = end - from; i-- > 0;) {
      if (!is_line_end(text[static_cast<size_t>(i)])) {
        inside_line = true;
      } else if (inside_line) {
        return from + i + 1;
      }
    }
    end = from;
  }
  return 0;
}

long remove_leading_lines(wxTextCtrl* pane, long lines) {
  if (!usable(pane) || lines <= 0) return -1;
  HWND window = native(pane);
  const LONG cut = start_of_line(window, lines);
  if (cut <= 0) return 0;
  pane->Freeze();
  const POINT view = scroll_position(window);
  const CHARRANGE kept = selection(window);
  // The text that stays moves up by the height of what goes; the view moves with it.
  const long height = top_of(window, cut) - top_of(window, 0);
  select(window, 0, cut);
  SendMessageW(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  const auto shifted = [cut](LONG position) {
    return std::max<LONG>(0, position - cut);
  };
  select(window, shifted(kept.cpMin), shifted(kept.cpMax));
  set_scroll_position(window, POINT{view.x, std::max<LONG>(0, view.y - height)});
  pane->Thaw();
  return static_cast<long>(cut);
}

bool place_caret_without_scrolling(wxTextCtrl* pane, long position) {
  if (!usable(pane)) return false;
  HWND window = native(pane);
  const long last = pane->GetLastPosition();
  const LONG at = static_cast<LONG>(position < 0 || position > last ? last : position);
  pane->Freeze();
  const POINT view = scroll_position(window);
  select(window, at, at);
  set_scroll_position(window, view);
  pane->Thaw();
  return true;
}

bool shows_positions_after_layout() { return false; }

bool show_end(wxTextCtrl*) { return false; }

void clear_appended_styles(wxTextCtrl*) {}

}  // namespace quorinth::platform
