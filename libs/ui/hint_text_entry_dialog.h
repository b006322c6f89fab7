#pragma once
// A one-line text entry dialog with a hint, a live validity check that enables OK only while
// the text is acceptable, and a red error line saying why it is not. Interface thread only.

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace quorinth::ui {

class HintTextEntryDialog : public wxDialog {
 public:
  // Given the trimmed text; a test that throws counts as a rejection.
  using ValidityTest = std::function<bool(const std::string& text)>;

  HintTextEntryDialog(wxWindow* parent, const wxString& message, const wxString& caption,
                      const wxString& hint = wxEmptyString, const wxString& value = wxEmptyString,
                      ValidityTest is_valid = {}, const wxString& error_message = wxEmptyString);

  // The text without surrounding blanks.
  wxString GetValue() const;
  bool is_valid() const;

 private:
  void update_validity();

  ValidityTest is_valid_;
  wxString error_message_;
  wxTextCtrl* text_ = nullptr;
  wxStaticText* error_ = nullptr;
  wxButton* ok_ = nullptr;
};

}  // namespace quorinth::ui
