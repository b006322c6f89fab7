// Toolkits other than GTK take the names from the window itself: the native controls read
// their wx names and labels, and native message boxes already carry their titles.
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "platform/accessibility.h"

namespace quorinth::platform {

void name_text_pane(wxTextCtrl* pane, const char* name, const char*) {
  if (pane != nullptr) pane->SetName(name);
}

void name_control(wxWindow* control, const char* name, const char*) {
  if (control != nullptr) control->SetName(name);
}

// The help text is what these systems' accessibility gives as a control's description.
void describe_control(wxWindow* control, const char* description) {
  if (control != nullptr) control->SetHelpText(wxString::FromUTF8(description));
}

void silence_window(wxWindow* window) {
  if (window != nullptr) window->SetName(wxString());
}

void describe_status_bar(wxWindow* status_bar, const char* text) {
  if (status_bar != nullptr) status_bar->SetName(text);
}

void mark_as_group(wxWindow*) {}

// VoiceOver's speech goes through the system synthesiser, not through an element.
void carry_speech_notifications(wxTextCtrl*) {}

void select_list_row(wxListBox* list, int row) {
  if (list != nullptr) list->SetSelection(row);
}

void name_message_boxes_by_title() {}

void report_child_changes() {}

void report_attached_bar(wxWindow*) {}

void open_menu_bar_on_lone_alt(wxFrame*) {}

}  // namespace quorinth::platform
