#include "ui/session_dialogs.h"

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "platform/accessibility.h"
#include "ui/choice_menu.h"
#include "ui/client_app.h"
#include "ui/connection_dialog.h"
#include "ui/player_font.h"

namespace quorinth::ui {
namespace {

// The toolkit's own dialogs leave their text field and list unnamed; a screen reader should
// hear the question when it lands there.
class NamedTextEntryDialog final : public wxTextEntryDialog {
 public:
  NamedTextEntryDialog(wxWindow* parent, const std::string& message, const std::string& caption,
                       const std::string& initial)
      : wxTextEntryDialog(parent, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                          wxString::FromUTF8(initial)) {
    platform::name_control(m_textctrl, message.c_str(), "text_entry");
    use_player_font(this);
    CentreOnParent();
  }
};

// The list is met before its first option is read, so its name is kept to the question's first
// line (or the window's title, when even that runs long); the whole text stays in the window.
std::string brief_list_name(const std::string& message, const std::string& caption) {
  constexpr std::size_t LONGEST = 60;
  std::string first = message.substr(0, message.find('\n'));
  while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
  if (first.empty() || first.size() > LONGEST) return caption;
  return first;
}

class NamedChoiceDialog final : public wxSingleChoiceDialog {
 public:
  // Not resizable: the list scrolls, and window managers draw a resize handle under the
  // buttons of a window that can be resized.
  NamedChoiceDialog(wxWindow* parent, const std::string& message, const std::string& caption,
                    const wxArrayString& choices)
      : wxSingleChoiceDialog(parent, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                             choices, nullptr, wxDEFAULT_DIALOG_STYLE | wxOK | wxCANCEL) {
    platform::name_control(m_listbox, brief_list_name(message, caption).c_str(), "single_choice");
    set_font_everywhere(this, interface_font(player_point_size()));
    fit_with_rows(this, static_cast<wxListBox*>(m_listbox), static_cast<int>(choices.size()));
    CentreOnParent();
  }
};

long icon_style(SessionDialogs::Icon icon) {
  switch (icon) {
    case SessionDialogs::Icon::warning:
      return wxICON_WARNING;
    case SessionDialogs::Icon::error:
      return wxICON_ERROR;
    case SessionDialogs::Icon::information:
      break;
  }
  return wxICON_INFORMATION;
}

}  // namespace

std::optional<std::size_t> WxSessionDialogs::choose(const std::vector<std::string>& options,
                                                    const std::string& prompt_line) {
  const auto picked = fancy_menu(parent_, options, prompt_line, true, true);
  if (!picked || picked->position == 0) return std::nullopt;
  return picked->position - 1;
}

bool WxSessionDialogs::collect_new_session(ClientState& state) {
  return show_connection_dialog(state, parent_,
                                [this](const std::string& text) { announce(text); });
}

std::optional<std::size_t> WxSessionDialogs::single_choice(
    const std::string& message, const std::string& caption,
    const std::vector<std::string>& options) {
  wxArrayString choices;
  for (const auto& option : options) choices.Add(wxString::FromUTF8(option));
  NamedChoiceDialog dialog(parent_, message, caption, choices);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const int selection = dialog.GetSelection();
  if (selection < 0) return std::nullopt;
  return static_cast<std::size_t>(selection);
}

bool WxSessionDialogs::confirm(const std::string& message, const std::string& caption) {
  // Deleting is the answer that cannot be taken back, so it is never the default.
  wxMessageDialog dialog(parent_, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                         wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  return dialog.ShowModal() == wxID_YES;
}

void WxSessionDialogs::message(const std::string& message, const std::string& caption, Icon icon) {
  wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), wxOK | icon_style(icon),
               parent_);
}

std::optional<std::string> WxSessionDialogs::ask_text(const std::string& message,
                                                      const std::string& caption) {
  return ask_text(message, caption, {});
}

std::optional<std::string> WxSessionDialogs::ask_text(const std::string& message,
                                                      const std::string& caption,
                                                      const std::string& initial) {
  NamedTextEntryDialog dialog(parent_, message, caption, initial);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue().utf8_string();
}

void WxSessionDialogs::announce(const std::string& text) {
  if (auto* app = dynamic_cast<ClientApp*>(wxTheApp)) app->announce_to_screen_reader(text, false);
}

}  // namespace quorinth::ui
