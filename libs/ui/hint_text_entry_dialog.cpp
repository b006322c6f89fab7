#include "ui/hint_text_entry_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/storage/session_actions.h"
#include "platform/accessibility.h"
#include "ui/player_font.h"

namespace quorinth::ui {

HintTextEntryDialog::HintTextEntryDialog(wxWindow* parent, const wxString& message,
                                         const wxString& caption, const wxString& hint,
                                         const wxString& value, ValidityTest is_valid,
                                         const wxString& error_message)
    : wxDialog(parent, wxID_ANY, caption),
      is_valid_(std::move(is_valid)),
      error_message_(error_message) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, message), 0, wxALL, 10);
  text_ =
      new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  if (!hint.empty()) text_->SetHint(hint);
  platform::name_control(text_, message.utf8_string().c_str(), "hint_entry");
  sizer->Add(text_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  error_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  error_->SetForegroundColour(wxColour(200, 0, 0));
  sizer->Add(error_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  if (wxSizer* buttons = CreateStdDialogButtonSizer(wxOK | wxCANCEL)) {
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
  }
  SetSizer(sizer);
  ok_ = dynamic_cast<wxButton*>(FindWindow(wxID_OK));

  text_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    update_validity();
    event.Skip();
  });
  text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    if (ok_ != nullptr && ok_->IsEnabled()) EndModal(wxID_OK);
  });
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
    event.Skip();
    text_->SetFocus();
  });
  update_validity();
  // After the error line holds its text, so the fit leaves room for it.
  use_player_font(this);
  CentreOnParent();
}

wxString HintTextEntryDialog::GetValue() const {
  return wxString::FromUTF8(trim_text(text_->GetValue().utf8_string()));
}

bool HintTextEntryDialog::is_valid() const {
  const std::string text = trim_text(text_->GetValue().utf8_string());
  if (text.empty()) return false;
  if (!is_valid_) return true;
  try {
    return is_valid_(text);
  } catch (...) {
    return false;
  }
}

void HintTextEntryDialog::update_validity() {
  const bool valid = is_valid();
  if (ok_ != nullptr) ok_->Enable(valid);
  error_->SetLabelText(valid ? wxString() : error_message_);
}

}  // namespace quorinth::ui
