#include "ui/text_panes.h"

#include <wx/app.h>
#include <wx/font.h>
#include <wx/window.h>

#include "core/app/client_state.h"
#include "core/logs/error_log.h"

namespace quorinth::ui {
namespace {

wxColour colour(const Rgb& rgb) { return wxColour(rgb.red, rgb.green, rgb.blue); }

wxFont font_for(int point_size, const std::string& face) {
  return wxFont(wxFontInfo(point_size).Family(wxFONTFAMILY_DEFAULT).FaceName(face));
}

}  // namespace

void WxOutputView::set_base(const FontInfo& font, const GroundInfo& ground) {
  font_ = font;
  ground_ = ground;
}

bool WxOutputView::has_focus() const { return alive() && wxWindow::FindFocus() == pane_; }

TextRange WxOutputView::selection() const {
  long from = 0;
  long to = 0;
  if (alive()) pane_->GetSelection(&from, &to);
  return {from, to};
}

void WxOutputView::set_selection(TextRange range) {
  if (alive()) pane_->SetSelection(range.from, range.to);
}

long WxOutputView::insertion_point() const { return alive() ? pane_->GetInsertionPoint() : 0; }

void WxOutputView::set_insertion_point(long position) {
  if (alive()) pane_->SetInsertionPoint(position);
}

long WxOutputView::last_position() const { return alive() ? pane_->GetLastPosition() : 0; }

void WxOutputView::show_position(long position) {
  if (alive()) pane_->ShowPosition(position);
}

int WxOutputView::scroll_position() const {
  return alive() ? pane_->GetScrollPos(wxVERTICAL) : 0;
}

void WxOutputView::set_scroll_position(int position) {
  if (!alive()) return;
  const int now = pane_->GetScrollPos(wxVERTICAL);
  // A text view scrolls by lines; the thumb position is in lines too.
  if (position != now) pane_->ScrollLines(position - now);
}

void WxOutputView::scroll_lines(int lines) {
  if (alive()) pane_->ScrollLines(lines);
}

void WxOutputView::freeze() {
  if (alive()) pane_->Freeze();
}

void WxOutputView::thaw() {
  if (alive() && pane_->IsFrozen()) pane_->Thaw();
}

StyleKey WxOutputView::style_key(const TextStyle& style) const {
  return make_style_key(style, ground_, font_);
}

void WxOutputView::set_default_style(const StyleKey& key) {
  if (!alive()) return;
  const wxTextAttr& attr = attrs_.get_or_make(key, [&key] {
    wxFont font = font_for(key.point_size, key.face);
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
    return wxTextAttr(colour(key.fg), colour(key.bg), font);
  });
  pane_->SetDefaultStyle(attr);
}

void WxOutputView::append_text(std::string_view utf8) {
  if (alive()) pane_->AppendText(wxString::FromUTF8(utf8.data(), utf8.size()));
}

bool WxInputView::exists() const { return pane_ != nullptr && !pane_->IsBeingDeleted(); }

std::string WxInputView::text() const {
  return exists() ? std::string(pane_->GetValue().utf8_str()) : std::string();
}

void WxInputView::set_text(std::string_view text) {
  if (exists()) pane_->ChangeValue(wxString::FromUTF8(text.data(), text.size()));
}

void WxInputView::clear() {
  if (exists()) pane_->ChangeValue(wxString());
}

bool WxInputView::has_focus() const { return exists() && wxWindow::FindFocus() == pane_; }

void WxInputView::set_focus() {
  if (exists()) pane_->SetFocus();
}

void WxInputView::move_caret_to_end() {
  if (exists()) pane_->SetInsertionPointEnd();
}

void WxInputView::show_last_position_later() {
  if (!exists() || wxTheApp == nullptr) return;
  wxTextCtrl* pane = pane_;
  wxWeakRef<wxTextCtrl> weak(pane);
  wxTheApp->CallAfter([weak] {
    if (weak) weak->ShowPosition(weak->GetLastPosition());
  });
}

void apply_font(const ClientState& state, wxTextCtrl* output, wxTextCtrl* input,
                WxOutputView* output_view) {
  try {
    const FontInfo font = read_font_info(state.settings.value("font_info", nlohmann::json()));
    const GroundInfo ground =
        read_ground_info(state.settings.value("ground_info", nlohmann::json()));
    const wxFont wx_font = font_for(font.point_size, font.face);
    const wxColour fg = colour(ground.foreground);
    const wxColour bg = colour(ground.background);
    for (wxTextCtrl* pane : {input, output}) {
      if (pane == nullptr) continue;
      pane->Freeze();
      pane->SetFont(wx_font);
      pane->SetForegroundColour(fg);
      pane->SetBackgroundColour(bg);
      pane->SetDefaultStyle(wxTextAttr(fg, bg, wx_font));
      pane->Thaw();
      pane->Refresh();
    }
    if (output_view != nullptr) output_view->set_base(font, ground);
    if (output != nullptr && output->GetLastPosition() > 0) {
      output->Freeze();
      output->SetStyle(0, output->GetLastPosition(), wxTextAttr(fg, bg, wx_font));
      output->Thaw();
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("apply_font failed: ") + e.what(), "apply_font");
  }
}

}  // namespace quorinth::ui
