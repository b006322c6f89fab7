#include "ui/connection_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string_view>

#include "core/storage/session_actions.h"
#include "core/storage/session_file.h"
#include "core/storage/session_form.h"
#include "core/storage/settings.h"
#include "platform/accessibility.h"
#include "ui/player_font.h"

namespace quorinth::ui {
namespace {

std::string text_of(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

wxString port_text(int port) { return port == 0 ? wxString() : wxString::Format("%d", port); }

int port_value(const wxTextCtrl* field) {
  const auto value = parse_whole_number(text_of(field));
  if (!value || *value < INT_MIN || *value > INT_MAX) return 0;
  return static_cast<int>(*value);
}

bool is_clipboard_shortcut(int key) {
  return key > 0 && key < 128 &&
         std::string_view("aAcCvVxX").find(static_cast<char>(key)) != std::string_view::npos;
}

bool is_editing_or_moving_key(int key) {
  static constexpr int kKeys[] = {WXK_BACK,         WXK_DELETE, WXK_TAB,   WXK_RETURN,
                                  WXK_NUMPAD_ENTER, WXK_LEFT,   WXK_RIGHT, WXK_UP,
                                  WXK_DOWN,         WXK_HOME,   WXK_END};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

}  // namespace

NumericValidator::NumericValidator() { Bind(wxEVT_CHAR, &NumericValidator::on_char, this); }

NumericValidator::NumericValidator(const NumericValidator& other) : wxValidator() {
  Copy(other);
  Bind(wxEVT_CHAR, &NumericValidator::on_char, this);
}

wxObject* NumericValidator::Clone() const { return new NumericValidator(*this); }

bool NumericValidator::Validate(wxWindow*) {
  const auto* field = dynamic_cast<wxTextCtrl*>(GetWindow());
  return field == nullptr || is_digits_only(field->GetValue().utf8_string());
}

void NumericValidator::on_char(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (is_editing_or_moving_key(key)) {
    event.Skip();
    return;
  }
  if (event.ControlDown() && is_clipboard_shortcut(key)) {
    event.Skip();
    return;
  }
  const wxChar typed = event.GetUnicodeKey();
  // Keys that type nothing (function keys and the like) and control characters keep their
  // meaning; of the characters, only digits get through.
  if (typed == WXK_NONE || typed < 32 || typed == 127 || (typed >= '0' && typed <= '9')) {
    event.Skip();
  }
}

ConnectionDialog::ConnectionDialog(wxWindow* parent, const ClientState& state, bool enable_hints,
                                   GamePresets presets, Announce announce)
    : wxDialog(parent, wxID_ANY, "Session Creation", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      presets_(presets),
      chooser_(std::move(presets),
               {state.game_name, state.host_name, port_text(state.default_port).utf8_string(),
                port_text(state.tls_port).utf8_string()}),
      announce_(std::move(announce)) {
  // At a large text size the fields may be taller than the screen: they scroll, the buttons
  // stay in sight.
  body_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  body_->SetScrollRate(0, 10);
  platform::silence_window(body_);
  auto* grid = new wxFlexGridSizer(2, 8, 10);
  grid->AddGrowableCol(1);

  auto add_row = [this, grid](const char* label, wxWindow* control) {
    if (label != nullptr) {
      grid->Add(new wxStaticText(body_, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    } else {
      grid->AddSpacer(0);
    }
    grid->Add(control, 1, wxEXPAND);
  };
  auto text_field = [this](const std::string& value, long style = 0) {
    return new wxTextCtrl(body_, wxID_ANY, wxString::FromUTF8(value), wxDefaultPosition,
                          wxDefaultSize, style | wxTE_PROCESS_ENTER);
  };

  session_name_ = text_field(state.session_name);
  const std::vector<std::string> names = preset_choices(presets_);
  wxArrayString choices;
  for (const auto& name : names) choices.Add(wxString::FromUTF8(name));
  preset_ = new wxComboBox(body_, wxID_ANY, wxString::FromUTF8(initial_preset(presets_)),
                           wxDefaultPosition, wxDefaultSize, choices, wxCB_READONLY);
  game_name_ = text_field(state.game_name);
  host_ = text_field(state.host_name);
  default_port_ = new wxTextCtrl(body_, wxID_ANY, port_text(state.default_port), wxDefaultPosition,
                                 wxDefaultSize, wxTE_PROCESS_ENTER, NumericValidator());
  tls_port_ = new wxTextCtrl(body_, wxID_ANY, port_text(state.tls_port), wxDefaultPosition,
                             wxDefaultSize, wxTE_PROCESS_ENTER, NumericValidator());
  default_port_->SetMaxLength(5);
  tls_port_->SetMaxLength(5);
  auto_login_ = new wxCheckBox(body_, wxID_ANY, "Auto-login");
  auto_login_->SetValue(state.auto_login);
  auto_login_string_ = text_field(state.auto_login_string, wxTE_PASSWORD);

  add_row("Session name:", session_name_);
  add_row("Preset:", preset_);
  add_row("Game name:", game_name_);
  add_row("Host:", host_);
  add_row("Default port:", default_port_);
  add_row("TLS port:", tls_port_);
  add_row(nullptr, auto_login_);
  add_row("Auto-login string:", auto_login_string_);

  platform::name_control(session_name_, "Session name", "session_name");
  platform::name_control(preset_, "Preset", "preset");
  platform::name_control(game_name_, "Game name", "game_name");
  platform::name_control(host_, "Host", "host");
  platform::name_control(default_port_, "Default port", "default_port");
  platform::name_control(tls_port_, "TLS port", "tls_port");
  platform::name_control(auto_login_, "Auto-login", "auto_login");
  platform::name_control(auto_login_string_, "Auto-login string", "auto_login_string");

  // A hint inside an empty field is read out as if it were the field's value, and looks like
  // one: each hint is its field's description, and shows on a line of its own under the
  // fields while its field has the focus.
  auto* body_sizer = new wxBoxSizer(wxVERTICAL);
  body_sizer->Add(grid, 1, wxEXPAND | wxALL, 12);
  if (enable_hints) {
    const std::pair<wxTextCtrl*, wxString> hints[] = {
        {session_name_, "For example: My Session"},
        {game_name_, "For example: Quorinth"},
        {host_, "For example: " + wxString::FromUTF8(home_server_host())},
        {default_port_, "For example: 7979"},
        {tls_port_, "For example: 7799"},
        {auto_login_string_, "Example command: connect YourUserName YourPassword 1"},
    };
    hint_line_ = new wxStaticText(body_, wxID_ANY, wxEmptyString);
    body_sizer->Add(hint_line_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    for (const auto& [field, hint] : hints) {
      platform::describe_control(field, hint.utf8_str());
      field->Bind(wxEVT_SET_FOCUS, [this, hint = hint](wxFocusEvent& event) {
        show_hint(hint);
        event.Skip();
      });
    }
    for (wxWindow* other : {static_cast<wxWindow*>(preset_), static_cast<wxWindow*>(auto_login_)}) {
      other->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        show_hint(wxEmptyString);
        event.Skip();
      });
    }
    // Room for the longest hint, so the window keeps its size as the focus moves.
    hint_line_->SetLabel(hints[5].second);
  }
  body_->SetSizer(body_sizer);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(body_, 1, wxEXPAND);
  if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK | wxCANCEL)) {
    outer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  }
  SetSizer(outer);
  set_font_everywhere(this, interface_font(player_point_size()));
  // A host name fits without scrolling its field, at any size.
  for (wxWindow* field :
       std::initializer_list<wxWindow*>{session_name_, preset_, game_name_, host_, default_port_,
                                        tls_port_, auto_login_string_}) {
    field->SetMinSize(wxSize(field->GetTextExtent(wxString('n', 22)).GetWidth(), -1));
  }
  // The hints break into lines no wider than the fields.
  if (hint_line_ != nullptr) hint_line_->Wrap(std::max(436, grid->CalcMin().GetWidth()));
  fit_to_contents(this, wxSize(460, -1), body_);
  if (hint_line_ != nullptr) {
    hint_line_->SetMinSize(hint_line_->GetSize());
    hint_line_->SetLabel(wxEmptyString);
  }
  CentreOnParent();
  ok_ = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
  update_login_field();

  session_name_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { preset_->SetFocus(); });
  game_name_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { focus_text(host_); });
  host_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { focus_text(default_port_); });
  default_port_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { focus_text(tls_port_); });
  tls_port_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { auto_login_->SetFocus(); });
  auto_login_string_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_ok(); });
  for (wxTextCtrl* field : {game_name_, host_, default_port_, tls_port_}) {
    field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
      track_preset();
      event.Skip();
    });
  }
  // The player's own choice, often an arrow key on the way to another: nothing typed is lost,
  // and what the fields now hold is said, since they change out of sight.
  preset_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
    const auto choice = chooser_.choose(preset_->GetValue().utf8_string(), world_fields());
    fill_world_fields(choice.fields);
    preset_->SetFocus();
    if (announce_) announce_(choice.announcement);
  });
  auto_login_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { update_login_field(); });
  const auto ok_pressed = [this](wxCommandEvent&) { on_ok(); };
  Bind(wxEVT_BUTTON, ok_pressed, wxID_OK);
  Bind(wxEVT_CHAR_HOOK, &ConnectionDialog::on_char_hook, this);

  const std::string initial = preset_->GetValue().utf8_string();
  if (initial != CUSTOM_PRESET) CallAfter([this, initial] { apply_preset(initial); });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || shown_) return;
    shown_ = true;
    // Posted after the preset above, which leaves the focus on the combo box.
    CallAfter([this] { focus_text(session_name_); });
  });
}

ConnectionValues ConnectionDialog::get_values() const {
  ConnectionValues values;
  values.session_name = trim_text(text_of(session_name_));
  values.game_name = trim_text(text_of(game_name_));
  values.host = trim_text(text_of(host_));
  values.default_port = port_value(default_port_);
  values.tls_port = port_value(tls_port_);
  values.auto_login = auto_login_->GetValue();
  values.auto_login_string = text_of(auto_login_string_);
  return values;
}

void ConnectionDialog::apply_preset(const std::string& name) {
  if (const auto it = presets_.find(name); it != presets_.end()) fill_world_fields(it->second);
  preset_->SetFocus();
}

void ConnectionDialog::fill_world_fields(const GamePreset& fields) {
  updating_from_preset_ = true;
  game_name_->SetValue(wxString::FromUTF8(fields.game_name));
  host_->SetValue(wxString::FromUTF8(fields.host));
  default_port_->SetValue(wxString::FromUTF8(fields.default_port));
  tls_port_->SetValue(wxString::FromUTF8(fields.tls_port));
  updating_from_preset_ = false;
}

GamePreset ConnectionDialog::world_fields() const {
  return {text_of(game_name_), text_of(host_), text_of(default_port_), text_of(tls_port_)};
}

void ConnectionDialog::show_hint(const wxString& hint) {
  if (hint_line_ == nullptr || hint_line_->GetLabel() == hint) return;
  hint_line_->SetLabel(hint);
  hint_line_->Wrap(hint_line_->GetSize().GetWidth());
}

void ConnectionDialog::track_preset() {
  if (updating_from_preset_) return;
  chooser_.typed(world_fields());
  const auto match = matching_preset(presets_, text_of(game_name_), text_of(host_),
                                     text_of(default_port_), text_of(tls_port_));
  const wxString shown = wxString::FromUTF8(match ? *match : std::string(CUSTOM_PRESET));
  // Only what the box shows changes; no field is filled from it.
  if (preset_->GetValue() != shown) preset_->SetStringSelection(shown);
}

void ConnectionDialog::on_ok() {
  const SessionForm form{text_of(session_name_), text_of(game_name_), text_of(host_),
                         text_of(default_port_), text_of(tls_port_)};
  if (const auto problem = session_form_problem(form)) {
    wxMessageBox(wxString::FromUTF8(*problem), "Validation", wxOK | wxICON_WARNING, this);
    return;
  }
  if (session_exists(trim_text(form.session_name))) {
    wxMessageDialog ask(this, wxString::FromUTF8(std::string(SESSION_EXISTS_MESSAGE)), "Validation",
                        wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    ask.SetExtendedMessage(wxString::FromUTF8(std::string(REPLACE_SESSION_QUESTION)));
    if (ask.ShowModal() != wxID_YES) return;
  }
  EndModal(wxID_OK);
}

void ConnectionDialog::on_char_hook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
    event.Skip();
    return;
  }
  wxWindow* focus = wxWindow::FindFocus();
  if (focus == preset_) {
    focus_text(game_name_);
  } else if (focus == auto_login_) {
    if (auto_login_string_->IsEnabled()) {
      focus_text(auto_login_string_);
    } else if (ok_ != nullptr) {
      ok_->SetFocus();
    }
  } else {
    event.Skip();
  }
}

void ConnectionDialog::update_login_field() {
  const bool enabled = auto_login_->GetValue();
  const bool had_focus = wxWindow::FindFocus() == auto_login_string_;
  auto_login_string_->Enable(enabled);
  if (!enabled && had_focus) auto_login_->SetFocus();
}

void ConnectionDialog::focus_text(wxTextCtrl* field) {
  field->SetFocus();
  field->SetInsertionPointEnd();
}

bool show_connection_dialog(ClientState& state, wxWindow* parent,
                            ConnectionDialog::Announce announce) {
  ConnectionDialog dialog(parent, state, true, game_presets(home_server_host()),
                          std::move(announce));
  if (dialog.ShowModal() != wxID_OK) return false;
  const ConnectionValues values = dialog.get_values();
  state.session = values.session_name;
  state.session_name = values.session_name;
  state.game_name = values.game_name;
  state.host_name = values.host;
  state.default_port = values.default_port;
  state.tls_port = values.tls_port;
  state.auto_login = values.auto_login;
  state.auto_login_string = values.auto_login_string;
  state.login_line_unknown = false;
  return true;
}

}  // namespace quorinth::ui
