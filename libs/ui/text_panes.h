#pragma once
// The two text panes as the core sees them: the output pane behind OutputView, the input pane
// behind InputView, and the font and colours both take from the settings. Interface thread only.

#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/input/input_view.h"
#include "core/output/output_view.h"
#include "core/text/contrast.h"
#include "core/text/font_settings.h"
#include "core/text/style_cache.h"
#include "platform/text_append.h"

namespace quorinth {
struct ClientState;
}

namespace quorinth::ui {

// Between freeze and thaw, appended text is collected and goes into the pane in one insertion
// at thaw, and the caret, selection and scroll changes asked for meanwhile follow it, so a
// screen reader hears one insertion per update and never the whole pane again.
class WxOutputView final : public OutputView {
 public:
  explicit WxOutputView(wxTextCtrl* pane) : pane_(pane) {}

  // The font and colours every styled run starts from, and the contrast every colour shown
  // reaches against the background it is drawn on; set by apply_font.
  void set_base(const FontInfo& font, const GroundInfo& ground, double minimum_contrast);

  bool has_focus() const override;
  TextRange selection() const override;
  void set_selection(TextRange range) override;
  long insertion_point() const override;
  void set_insertion_point(long position) override;
  long last_position() const override;
  void show_position(long position) override;
  int scroll_position() const override;
  void set_scroll_position(int position) override;
  void scroll_lines(int lines) override;
  void freeze() override;
  void thaw() override;
  StyleKey style_key(const TextStyle& style) const override;
  void set_default_style(const StyleKey& key) override;
  void append_text(std::string_view utf8) override;
  long line_count() const override;
  long remove_leading_lines(long lines) override;

 private:
  bool alive() const { return pane_ != nullptr && !pane_->IsBeingDeleted(); }
  // Runs now, or after the collected text when an update is being collected.
  void after_appends(std::function<void()> step);
  void flush_appends();
  const wxTextAttr& attr_for(const StyleKey& key);
  // The look as drawn: its text colour made readable on its background.
  StyleKey shown(StyleKey key);

  wxTextCtrl* pane_;
  bool collecting_ = false;
  std::string pending_text_;
  long pending_chars_ = 0;
  std::vector<platform::StyledSpan> pending_spans_;
  // The looks of the update being collected; spans refer to them by index.
  std::vector<StyleKey> pending_looks_;
  int current_look_ = platform::kPaneLook;
  std::vector<std::function<void()>> pending_steps_;
  // The style later text takes, also in the next update; none: the pane's own.
  std::optional<StyleKey> current_key_;
  // What the pane's own style was when the update began, for controls that take text span by
  // span.
  wxTextAttr pane_style_;
  FontInfo font_;
  GroundInfo ground_;
  StyleCache<wxTextAttr> attrs_;
  ReadableColours readable_;
};

class WxInputView final : public InputView {
 public:
  explicit WxInputView(wxTextCtrl* pane) : pane_(pane) {}

  bool exists() const override;
  std::string text() const override;
  void set_text(std::string_view text) override;
  void clear() override;
  bool has_focus() const override;
  void set_focus() override;
  void move_caret_to_end() override;
  void show_last_position_later() override;

 private:
  wxTextCtrl* pane_;
};

// Applies `font_info` and `ground_info` from the state to both panes (either may be null) and
// restyles what the output pane already shows. Failures are logged; the panes stay usable.
void apply_font(const ClientState& state, wxTextCtrl* output, wxTextCtrl* input,
                WxOutputView* output_view);

}  // namespace quorinth::ui
