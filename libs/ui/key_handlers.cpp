#include "ui/key_handlers.h"

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>

#include "core/input/command_entry.h"
#include "platform/key_character.h"
#include "platform/text_append.h"
#include "platform/text_caret.h"

namespace quorinth::ui {

bool WxFocusPanes::has_focus(Pane which) const {
  const wxWindow* target = pane(which);
  for (const wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent()) {
    if (w == target) return true;
    if (w->IsTopLevel()) break;
  }
  return false;
}

void WxFocusPanes::set_focus(Pane which) { pane(which)->SetFocus(); }

std::optional<PaneViewState> WxFocusPanes::read_view(Pane which) const {
  wxTextCtrl* control = pane(which);
  if (control == nullptr || control->IsBeingDeleted()) return std::nullopt;
  PaneViewState view;
  view.insertion = control->GetInsertionPoint();
  control->GetSelection(&view.selection.from, &view.selection.to);
  if (which == Pane::output) view.scroll = control->GetScrollPos(wxVERTICAL);
  return view;
}

void WxFocusPanes::set_scroll_position(Pane which, int position) {
  // Only the output pane's view carries a scroll position. Set in the units it was read in,
  // which are the toolkit's own (pixels on some systems, lines on others).
  if (which != Pane::output) return;
  output_->Freeze();
  output_->SetScrollPos(wxVERTICAL, position);
  output_->Thaw();
}

void WxFocusPanes::set_selection(Pane which, TextRange range) {
  pane(which)->SetSelection(range.from, range.to);
}

void WxFocusPanes::set_insertion_point(Pane which, long position) {
  pane(which)->SetInsertionPoint(position);
}

void WxFocusPanes::show_position(Pane which, long position) { pane(which)->ShowPosition(position); }

long WxFocusPanes::last_position(Pane which) const { return pane(which)->GetLastPosition(); }

long newest_line_start(wxTextCtrl* control) {
  if (const long start = platform::newest_line_start(control); start >= 0) return start;
  const long last = control->GetLastPosition();
  // Only the tail is asked for, though controls whose range is cut from their whole text still
  // copy all of it.
  for (long span = 4096;; span *= 4) {
    const long from = std::max(0L, last - span);
    const wxString tail = control->GetRange(from, last);
    long end = static_cast<long>(tail.length());
    while (end > 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r')) --end;
    for (long i = end; i > 0; --i) {
      if (tail[i - 1] == '\n' || tail[i - 1] == '\r') return from + i;
    }
    if (from == 0) return 0;
  }
}

long WxFocusPanes::newest_line_start(Pane which) const {
  return ui::newest_line_start(pane(which));
}

void WxFocusPanes::scroll_lines(Pane which, int lines) { pane(which)->ScrollLines(lines); }

void WxFocusPanes::scroll_input_caret_into_view() {
  input_->ShowPosition(input_->GetInsertionPoint());
  platform::scroll_caret_into_view(input_);
}

bool WxFocusPanes::left_button_down() const { return wxGetMouseState().LeftIsDown(); }

void WxFocusPanes::insert_into_input(std::string_view utf8) {
  input_->WriteText(wxString::FromUTF8(utf8.data(), utf8.size()));
}

PaneKeys::PaneKeys(std::string platform_kind, wxFrame* frame, wxTextCtrl* input, wxTextCtrl* output,
                   const ClientState& state, InputView& input_view, CommandEntry& entry,
                   InterfaceThread& ui, FocusKeeper::Hooks hooks)
    : frame_(frame),
      input_(input),
      output_(output),
      input_view_(input_view),
      entry_(entry),
      panes_(input, output),
      keeper_(std::move(platform_kind), state, panes_, input_view, entry.history(), ui,
              std::move(hooks)) {}

void PaneKeys::bind() {
  input_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    keeper_.on_input_focus();
    event.Skip();
  });
  output_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    keeper_.on_output_focus();
    event.Skip();
  });
  frame_->Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    keeper_.on_frame_activate(event.GetActive());
    event.Skip();
  });
  input_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    keeper_.on_input_mouse_down();
    event.Skip();
  });
  input_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    keeper_.on_input_mouse_up();
    event.Skip();
  });
  input_->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    keeper_.on_input_mouse_leave(event.LeftIsDown());
    event.Skip();
  });
  input_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    keeper_.on_input_text();
    event.Skip();
  });
  output_->Bind(wxEVT_KEY_DOWN, &PaneKeys::on_output_key_down, this);
  output_->Bind(wxEVT_CHAR, &PaneKeys::on_output_char_to_input, this);
}

void PaneKeys::on_output_key_down(wxKeyEvent& event) {
  if (buffer_keys_ && buffer_keys_(event)) return;
  const int code = event.GetKeyCode();
  if ((code == WXK_END || code == WXK_NUMPAD_END) && event.GetModifiers() == wxMOD_CONTROL &&
      keeper_.on_output_ctrl_end()) {
    return;
  }
  if (code != WXK_RETURN && code != WXK_NUMPAD_ENTER) {
    // Where the read-only pane makes no character events, the press itself is the typing.
    if (const auto typed = platform::typed_character_of_key_down(event)) {
      if (keeper_.on_output_char_to_input(*typed, event.ControlDown(), event.AltDown())) return;
    }
    event.Skip();
    return;
  }
  input_view_.set_focus();
  input_view_.move_caret_to_end();
  entry_.on_input_enter();
}

void PaneKeys::on_output_char_to_input(wxKeyEvent& event) {
  // ControlDown is the Command key on macOS, which is what must keep its own meaning there.
  const int unicode = static_cast<int>(event.GetUnicodeKey());
  const char32_t code = unicode == WXK_NONE ? 0 : static_cast<char32_t>(unicode);
  if (!keeper_.on_output_char_to_input(code, event.ControlDown(), event.AltDown())) {
    event.Skip();
  }
}

}  // namespace quorinth::ui
