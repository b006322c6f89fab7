#include "ui/text_panes.h"

#include <wx/app.h>
#include <wx/font.h>
#include <wx/window.h>

#include "core/app/client_state.h"
#include "core/logs/error_log.h"
#include "core/storage/settings.h"
#include "core/text/utf8.h"

namespace quorinth::ui {
namespace {

wxColour colour(const Rgb& rgb) { return wxColour(rgb.red, rgb.green, rgb.blue); }

wxFont font_for(int point_size, const std::string& face) {
  return wxFont(wxFontInfo(point_size).Family(wxFONTFAMILY_DEFAULT).FaceName(face));
}

}  // namespace

void WxOutputView::set_base(const FontInfo& font, const GroundInfo& ground,
                            double minimum_contrast) {
  font_ = font;
  ground_ = ground;
  readable_.set_minimum(minimum_contrast);
  // The pane's own style is the new base now.
  current_key_.reset();
}

bool WxOutputView::has_focus() const { return alive() && wxWindow::FindFocus() == pane_; }

TextRange WxOutputView::selection() const {
  long from = 0;
  long to = 0;
  if (alive()) pane_->GetSelection(&from, &to);
  return {from, to};
}

void WxOutputView::set_selection(TextRange range) {
  after_appends([this, range] { pane_->SetSelection(range.from, range.to); });
}

long WxOutputView::insertion_point() const { return alive() ? pane_->GetInsertionPoint() : 0; }

void WxOutputView::set_insertion_point(long position) {
  // The control's own placement also scrolls the caret into view, which would pull the view
  // away from where the reader left it whenever the caret lies outside it.
  after_appends([this, position] {
    if (!platform::place_caret_without_scrolling(pane_, position)) {
      pane_->SetInsertionPoint(position);
    }
  });
}

long WxOutputView::last_position() const {
  return alive() ? pane_->GetLastPosition() + pending_chars_ : 0;
}

void WxOutputView::show_position(long position) {
  after_appends([this, position] {
    if (position >= pane_->GetLastPosition() && platform::show_end(pane_)) return;
    pane_->ShowPosition(position);
  });
}

int WxOutputView::scroll_position() const { return alive() ? pane_->GetScrollPos(wxVERTICAL) : 0; }

void WxOutputView::set_scroll_position(int position) {
  after_appends([this, position] {
    const int now = pane_->GetScrollPos(wxVERTICAL);
    // A text view scrolls by lines; the thumb position is in lines too.
    if (position != now) pane_->ScrollLines(position - now);
  });
}

void WxOutputView::scroll_lines(int lines) {
  // The pipeline scrolls by lines only to nudge a control into committing the position it was
  // just asked to show; where the control commits it by itself, the nudge would cancel it.
  if (platform::shows_positions_after_layout()) return;
  after_appends([this, lines] { pane_->ScrollLines(lines); });
}

void WxOutputView::after_appends(std::function<void()> step) {
  if (!alive()) return;
  if (collecting_) {
    pending_steps_.push_back(std::move(step));
  } else {
    step();
  }
}

void WxOutputView::freeze() {
  if (!alive()) return;
  collecting_ = true;
  // Text appended without a style of its own takes the pane's, as the control's appends do.
  pane_style_ = pane_->GetDefaultStyle();
  pending_text_.clear();
  pending_chars_ = 0;
  pending_spans_.clear();
  pending_looks_.clear();
  pending_steps_.clear();
  current_look_ = platform::kPaneLook;
  if (current_key_) {
    pending_looks_.push_back(*current_key_);
    current_look_ = 0;
  }
}

void WxOutputView::thaw() {
  if (!collecting_) return;
  collecting_ = false;
  if (current_look_ >= 0) current_key_ = pending_looks_[static_cast<std::size_t>(current_look_)];
  if (!alive()) return;
  auto steps = std::move(pending_steps_);
  pending_steps_.clear();
  flush_appends();
  for (auto& step : steps) step();
}

void WxOutputView::flush_appends() {
  const std::string text = std::move(pending_text_);
  auto spans = std::move(pending_spans_);
  auto looks = std::move(pending_looks_);
  pending_text_.clear();
  pending_spans_.clear();
  pending_looks_.clear();
  pending_chars_ = 0;
  if (text.empty()) return;
  // Once per look of the update, never per run: a flood brings a few looks many times over.
  for (StyleKey& look : looks) look.fg = readable_(look.fg, look.bg);
  // The caret stays where it was: the pipeline places it after every update that needs it, and
  // a caret sent to the end and back on each update of a flood has the toolkit lay out its
  // line twice per update.
  if (platform::append_styled_text(pane_, text, spans, looks)) return;
  // Controls that can hold their painting without swapping out their text take the text
  // span by span inside a freeze.
  pane_->Freeze();
  const wxString all = wxString::FromUTF8(text.data(), text.size());
  long from = 0;
  for (const auto& span : spans) {
    pane_->SetDefaultStyle(span.look < 0 ? pane_style_
                                         : attr_for(looks[static_cast<std::size_t>(span.look)]));
    pane_->AppendText(all.Mid(static_cast<size_t>(from), static_cast<size_t>(span.length)));
    from += span.length;
  }
  pane_->Thaw();
}

StyleKey WxOutputView::shown(StyleKey key) {
  key.fg = readable_(key.fg, key.bg);
  return key;
}

StyleKey WxOutputView::style_key(const TextStyle& style) const {
  return make_style_key(style, ground_, font_);
}

const wxTextAttr& WxOutputView::attr_for(const StyleKey& key) {
  return attrs_.get_or_make(key, [&key] {
    wxFont font = font_for(key.point_size, key.face);
    platform::apply_look(font, key);
    return wxTextAttr(colour(key.fg), colour(key.bg), font);
  });
}

void WxOutputView::set_default_style(const StyleKey& key) {
  if (!alive()) return;
  if (!collecting_) {
    current_key_ = key;
    pane_->SetDefaultStyle(attr_for(shown(key)));
    return;
  }
  // Runs take turns among a few looks; the recent ones are looked through before a look is
  // added again, which costs nothing but a repeated entry.
  constexpr std::size_t kRecentLooks = 16;
  const std::size_t count = pending_looks_.size();
  for (std::size_t back = 1; back <= count && back <= kRecentLooks; ++back) {
    if (pending_looks_[count - back] == key) {
      current_look_ = static_cast<int>(count - back);
      return;
    }
  }
  pending_looks_.push_back(key);
  current_look_ = static_cast<int>(count);
}

void WxOutputView::append_text(std::string_view utf8) {
  if (!alive()) return;
  if (!collecting_) {
    pane_->AppendText(wxString::FromUTF8(utf8.data(), utf8.size()));
    return;
  }
  if (!is_valid_utf8(utf8)) {
    const std::string repaired = encode_utf8(decode_utf8(utf8));
    append_text(repaired);
    return;
  }
  // Counted in the units the control and wxString::Mid count: code points on GTK and macOS,
  // UTF-16 units on Windows, where a character past U+FFFF is two.
  constexpr bool kUtf16Units = sizeof(wchar_t) == 2;
  long chars = 0;
  for (const char byte : utf8) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b & 0xC0) != 0x80) ++chars;
    if (kUtf16Units && b >= 0xF0) ++chars;
  }
  pending_text_ += utf8;
  pending_chars_ += chars;
  if (!pending_spans_.empty() && pending_spans_.back().look == current_look_) {
    pending_spans_.back().length += chars;
  } else {
    pending_spans_.push_back({chars, current_look_});
  }
}

long WxOutputView::line_count() const {
  if (!alive()) return 0;
  const long lines = platform::line_count(pane_);
  return lines >= 0 ? lines : pane_->GetNumberOfLines();
}

long WxOutputView::remove_leading_lines(long lines) {
  if (!alive() || lines <= 0) return 0;
  if (const long removed = platform::remove_leading_lines(pane_, lines); removed >= 0) {
    return removed;
  }
  const long cut = pane_->XYToPosition(0, lines);
  if (cut <= 0) return 0;
  pane_->Freeze();
  pane_->Remove(0, cut);
  pane_->Thaw();
  return cut;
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
    const double minimum = minimum_contrast();
    const wxFont wx_font = font_for(font.point_size, font.face);
    // The player's own text colour is held to the same contrast as the server's.
    const wxColour fg = colour(readable_colour(ground.foreground, ground.background, minimum));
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
    if (output_view != nullptr) output_view->set_base(font, ground, minimum);
    if (output != nullptr) platform::clear_appended_styles(output);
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
