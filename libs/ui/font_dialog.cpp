// The font and colour dialog. Its decisions and messages live in core/text/font_dialog.
#include <wx/fontenum.h>
#include <wx/frame.h>

#include "core/text/font_dialog.h"
#include "core/text/font_settings.h"
#include "platform/look.h"
#include "ui/client_app.h"
#include "ui/main_window.h"
#include "ui/session_dialogs.h"
#include "ui/text_panes.h"

namespace quorinth::ui {
namespace {

// The same list, entry and message windows as the session questions, plus the system's faces.
class WxFontDialogs final : public FontDialogs {
 public:
  explicit WxFontDialogs(wxWindow* parent) : windows_(parent) {}

  std::optional<std::size_t> single_choice(const std::string& message, const std::string& caption,
                                           const std::vector<std::string>& options) override {
    return windows_.single_choice(message, caption, options);
  }
  std::optional<std::string> ask_text(const std::string& message, const std::string& caption,
                                      const std::string& initial) override {
    return windows_.ask_text(message, caption, initial);
  }
  void warn(const std::string& message, const std::string& caption) override {
    windows_.message(message, caption, SessionDialogs::Icon::warning);
  }
  std::vector<std::string> face_names() override {
    std::vector<std::string> faces;
    for (const wxString& face : wxFontEnumerator::GetFacenames()) {
      faces.push_back(face.utf8_string());
    }
    return faces;
  }
  std::string drawn_face(const FontInfo& font) override {
    return platform::drawn_face_name(wxFont(wxFontInfo(font.point_size)
                                                .Family(wxFONTFAMILY_DEFAULT)
                                                .FaceName(wxString::FromUTF8(font.face))));
  }

 private:
  WxSessionDialogs windows_;
};

}  // namespace

void ClientApp::update_font() {
  WxFontDialogs dialogs(frame);
  ::quorinth::update_font(state, dialogs,
                          {[this] {
                             apply_player_font();
                             report_screen_size();
                           },
                           [this] { save_settings(); }});
}

void ClientApp::apply_player_font() {
  apply_font(state, output_box, input_box, output_view_.get());
  const int size = interface_point_size(state.settings.value("font_info", nlohmann::json()));
  if (window_) window_->apply_interface_font(size);
  platform::apply_interface_look(size, window_ ? window_->menu_bar_point_size(size) : size);
}

}  // namespace quorinth::ui
