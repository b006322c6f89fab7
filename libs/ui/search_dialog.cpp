#include "ui/search_dialog.h"

#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "core/input/command_history.h"
#include "core/input/input_view.h"
#include "core/text/utf8.h"
#include "ui/player_font.h"

namespace quorinth::ui {

WxSearchView::WxSearchView(wxTextCtrl* output, wxTextCtrl* input, InputView& input_view,
                           CommandHistory& history, Hooks hooks)
    : output_(output),
      input_(input),
      input_view_(input_view),
      history_(history),
      hooks_(std::move(hooks)) {}

namespace {

// Where the toolkit's strings are UTF-16 (Windows), a character past U+FFFF is two positions.
constexpr bool kUtf16Positions = sizeof(wxChar) == 2;

}  // namespace

long WxSearchView::to_chars(long position) {
  if (!kUtf16Positions) return position;
  return char_offset_from_utf16(output_text(), position);
}

long WxSearchView::to_position(long chars) {
  if (!kUtf16Positions) return chars;
  return utf16_offset(output_text(), chars);
}

std::string WxSearchView::output_text() { return std::string(output_->GetValue().utf8_str()); }

std::optional<long> WxSearchView::output_insertion_point() {
  return to_chars(output_->GetInsertionPoint());
}

std::optional<SearchView::Selection> WxSearchView::output_selection() {
  long from = 0;
  long to = 0;
  output_->GetSelection(&from, &to);
  return Selection{to_chars(from), to_chars(to)};
}

std::optional<long> WxSearchView::output_scroll_position() {
  return output_->GetScrollPos(wxVERTICAL);
}

std::optional<long> WxSearchView::output_line_offset(long line) {
  const long position = output_->XYToPosition(0, line);
  if (position < 0) return std::nullopt;
  return to_chars(position);
}

void WxSearchView::select_output(long start, long end) {
  output_->SetFocus();
  const long from = to_position(start);
  output_->SetSelection(from, to_position(end));
  output_->ShowPosition(from);
  if (hooks_.output_match_selected) hooks_.output_match_selected();
}

std::vector<std::string> WxSearchView::command_history() { return history_.command_history(); }

std::size_t WxSearchView::history_index() { return history_.history_index(); }

void WxSearchView::show_history_entry(std::size_t index, const std::string& text) {
  input_->SetFocus();
  input_view_.set_text(text);
  input_view_.move_caret_to_end();
  history_.park_on_entry(index);
  if (hooks_.history_match_selected) hooks_.history_match_selected();
}

void WxSearchView::speak(const std::string& text) {
  if (hooks_.speak) hooks_.speak(text);
}

void WxSearchView::bell() { wxBell(); }

std::optional<std::string> ask_search_term(wxWindow* parent) {
  wxTextEntryDialog dialog(parent, "Find:", "Search Output or Command History");
  use_player_font(&dialog);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return std::string(dialog.GetValue().utf8_str());
}

}  // namespace quorinth::ui
