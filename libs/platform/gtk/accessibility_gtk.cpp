#include <gtk/gtk.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "platform/accessibility.h"

namespace quorinth::platform {
namespace {

AtkObject* accessible_of(GtkWidget* widget) {
  return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

gboolean name_after_title(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count == 0) return TRUE;
  auto* instance = g_value_get_object(&values[0]);
  if (instance != nullptr && GTK_IS_MESSAGE_DIALOG(instance)) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(instance));
    AtkObject* object = accessible_of(GTK_WIDGET(instance));
    if (title != nullptr && *title != '\0' && object != nullptr) {
      atk_object_set_name(object, title);
    }
  }
  return TRUE;  // keep the hook for every later dialog
}

}  // namespace

void name_message_boxes_by_title() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The dialog's widget only exists while it is shown, so its naming hangs on its mapping.
  g_type_class_unref(g_type_class_ref(GTK_TYPE_MESSAGE_DIALOG));
  const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  if (map != 0) g_signal_add_emission_hook(map, 0, name_after_title, nullptr, nullptr);
}

void name_text_pane(wxTextCtrl* pane, const char* name, const char* test_id) {
  if (pane == nullptr) return;
  pane->SetName(name);
  // The text view under the control is what the screen reader meets; the scrolled window
  // around it (the handle) must stay unnamed or the pane is announced twice.
  if (AtkObject* text = accessible_of(pane->GetConnectWidget())) {
    atk_object_set_name(text, name);
    atk_object_set_accessible_id(text, test_id);
  }
}

void name_control(wxWindow* control, const char* name, const char* test_id) {
  if (control == nullptr) return;
  control->SetName(name);
  GtkWidget* focusable = control->GetConnectWidget();
  if (AtkObject* object = accessible_of(focusable)) {
    atk_object_set_name(object, name);
    atk_object_set_accessible_id(object, test_id);
  }
  // A combo box is met as a whole before its entry or button inside; both must say its name.
  GtkWidget* outer = control->GetHandle();
  if (outer != focusable && outer != nullptr && GTK_IS_COMBO_BOX(outer)) {
    if (AtkObject* object = accessible_of(outer)) atk_object_set_name(object, name);
  }
}

void silence_window(wxWindow* window) {
  if (window == nullptr) return;
  if (AtkObject* object = accessible_of(window->GetHandle())) atk_object_set_name(object, "");
}

void describe_status_bar(wxWindow* status_bar, const char* text) {
  if (status_bar == nullptr) return;
  if (AtkObject* object = accessible_of(status_bar->GetHandle())) {
    atk_object_set_role(object, ATK_ROLE_STATUSBAR);
    atk_object_set_name(object, text);
  }
}

void mark_as_group(wxWindow* box) {
  if (box == nullptr) return;
  if (AtkObject* object = accessible_of(box->GetHandle())) {
    atk_object_set_role(object, ATK_ROLE_GROUPING);
  }
}

}  // namespace quorinth::platform
