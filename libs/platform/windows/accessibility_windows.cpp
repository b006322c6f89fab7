// Screen readers on Windows ask MSAA, which never sees a window's wx name: a native edit
// control is named after the static text before it (the panes have none) and a panel after its
// window text. An accessible object on each window answers the name itself and leaves
// everything else (role, value, state, children) to the control's own standard object, so the
// edit controls keep reading as edit controls.
#include <wx/defs.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>
#if wxUSE_ACCESSIBILITY
#include <wx/access.h>
#endif

#include "platform/accessibility.h"
#include "platform/windows/uia_notifications.h"

namespace quorinth::platform {

namespace {

#if wxUSE_ACCESSIBILITY
class NamedAccessible : public wxAccessible {
 public:
  NamedAccessible(wxWindow* window, const wxString& name, bool silent)
      : wxAccessible(window), name_(name), silent_(silent) {}

  void set_description(const wxString& description) { description_ = description; }

  wxAccStatus GetName(int child, wxString* name) override {
    if (child != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    *name = name_;
    return wxACC_OK;
  }

  // A container says nothing of itself either; its children speak for themselves.
  wxAccStatus GetDescription(int child, wxString* description) override {
    if (child != wxACC_SELF || (!silent_ && description_.empty())) return wxACC_NOT_IMPLEMENTED;
    *description = description_;
    return wxACC_OK;
  }

  wxAccStatus GetHelpText(int child, wxString* help) override {
    if (child != wxACC_SELF || !silent_) return wxACC_NOT_IMPLEMENTED;
    help->clear();
    return wxACC_OK;
  }

 private:
  wxString name_;
  bool silent_;
  wxString description_;
};
#endif

void set_accessible_name(wxWindow* window, const wxString& name, bool silent) {
  if (window == nullptr) return;
  // Tests and FindWindowByName still look the window up by its wx name.
  window->SetName(name);
#if wxUSE_ACCESSIBILITY
  window->SetAccessible(new NamedAccessible(window, name, silent));
#endif
}

}  // namespace

void name_text_pane(wxTextCtrl* pane, const char* name, const char*) {
  set_accessible_name(pane, wxString::FromUTF8(name), false);
}

void name_control(wxWindow* control, const char* name, const char*) {
  set_accessible_name(control, wxString::FromUTF8(name), false);
}

void describe_control(wxWindow* control, const char* description) {
  if (control == nullptr) return;
#if wxUSE_ACCESSIBILITY
  if (auto* named = dynamic_cast<NamedAccessible*>(control->GetAccessible())) {
    named->set_description(wxString::FromUTF8(description));
    return;
  }
#endif
  control->SetHelpText(wxString::FromUTF8(description));
}

void silence_window(wxWindow* window) { set_accessible_name(window, wxString(), true); }

// The native status bar already reads its fields out; the name only keeps the wx side in step.
void describe_status_bar(wxWindow* status_bar, const char* text) {
  if (status_bar != nullptr) status_bar->SetName(wxString::FromUTF8(text));
}

// A native group box is announced as a group already.
void mark_as_group(wxWindow*) {}

void carry_speech_notifications(wxTextCtrl* output_pane) {
  if (output_pane != nullptr) windows::set_notification_window(output_pane->GetHWND());
}

// LB_SETCURSEL moves the list's focus item too, and the list raises the selection event that
// screen readers follow.
void select_list_row(wxListBox* list, int row) {
  if (list != nullptr) list->SetSelection(row);
}

// Native message boxes carry their titles; Windows itself opens the menu bar on a lone Alt and
// reports windows added later.
void name_message_boxes_by_title() {}

void report_child_changes() {}

void report_attached_bar(wxWindow*) {}

void open_menu_bar_on_lone_alt(wxFrame*) {}

}  // namespace quorinth::platform
