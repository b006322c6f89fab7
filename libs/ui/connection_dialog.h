#pragma once
// "Session Creation": the dialog that collects a new session's details, built for the keyboard
// and the screen reader (every field named, Enter moves on, ports take digits only), and the
// digits-only validator of its port fields. Interface thread only.

#include <wx/dialog.h>
#include <wx/validate.h>

#include <functional>
#include <string>

#include "core/app/client_state.h"
#include "core/storage/session_form.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxKeyEvent;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;

namespace quorinth::ui {

// Lets through digits, editing and navigation keys and the clipboard shortcuts, and drops any
// other typed character. Pasted text is not filtered: the dialog's OK check catches it.
class NumericValidator : public wxValidator {
 public:
  NumericValidator();
  NumericValidator(const NumericValidator& other);

  wxObject* Clone() const override;
  // An empty field passes; otherwise only digits. Says nothing itself.
  bool Validate(wxWindow* parent) override;
  bool TransferToWindow() override { return true; }
  bool TransferFromWindow() override { return true; }

 private:
  void on_char(wxKeyEvent& event);
};

struct ConnectionValues {
  std::string session_name;
  std::string game_name;
  std::string host;
  int default_port = 0;
  int tls_port = 0;
  bool auto_login = false;
  std::string auto_login_string;
};

class ConnectionDialog : public wxDialog {
 public:
  // Spoken at once, not shown.
  using Announce = std::function<void(const std::string& text)>;

  ConnectionDialog(wxWindow* parent, const ClientState& state, bool enable_hints,
                   GamePresets presets, Announce announce = {});

  // Names and host trimmed, ports as numbers, the log-in line exactly as typed.
  ConnectionValues get_values() const;

 private:
  void apply_preset(const std::string& name);
  void fill_world_fields(const GamePreset& fields);
  GamePreset world_fields() const;
  void track_preset();
  // The hint of the field that has the focus, on the line under the fields.
  void show_hint(const wxString& hint);
  void on_ok();
  void on_char_hook(wxKeyEvent& event);
  void update_login_field();
  static void focus_text(wxTextCtrl* field);

  GamePresets presets_;
  PresetChooser chooser_;
  Announce announce_;
  bool updating_from_preset_ = false;
  bool shown_ = false;

  wxTextCtrl* session_name_ = nullptr;
  wxComboBox* preset_ = nullptr;
  wxTextCtrl* game_name_ = nullptr;
  wxTextCtrl* host_ = nullptr;
  wxTextCtrl* default_port_ = nullptr;
  wxTextCtrl* tls_port_ = nullptr;
  wxCheckBox* auto_login_ = nullptr;
  wxTextCtrl* auto_login_string_ = nullptr;
  wxButton* ok_ = nullptr;
  wxScrolledWindow* body_ = nullptr;
  wxStaticText* hint_line_ = nullptr;
};

// Shows the dialog modally with hints. On OK copies its values into `state` (the session name
// becomes both `session` and `session_name`) and answers true; otherwise changes nothing.
bool show_connection_dialog(ClientState& state, wxWindow* parent,
                            ConnectionDialog::Announce announce = {});

}  // namespace quorinth::ui
