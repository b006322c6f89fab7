#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstring>

#include "platform/accessibility.h"

namespace quorinth::platform {
namespace {

AtkObject* accessible_of(GtkWidget* widget) {
  return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

// A message box's labels are selectable, which makes each a Tab stop holding nothing to do.
void unselectable_labels(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_selectable(GTK_LABEL(widget), FALSE);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(GTK_CONTAINER(widget), unselectable_labels, nullptr);
  }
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
    unselectable_labels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(instance)),
                        nullptr);
  }
  return TRUE;  // keep the hook for every later dialog
}

// wx keeps a window's controls in a container of its own that takes them without the toolkit's
// "add" and "remove", which is what its accessibility listens to.
bool is_wx_container(GtkWidget* widget) {
  return widget != nullptr && std::strncmp(G_OBJECT_TYPE_NAME(widget), "wxPizza", 7) == 0;
}

gboolean report_new_parent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* object = g_value_get_object(&values[0]);
  if (object == nullptr || !GTK_IS_WIDGET(object)) return TRUE;
  GtkWidget* widget = GTK_WIDGET(object);
  auto* previous_object = g_value_get_object(&values[1]);
  GtkWidget* previous =
      previous_object != nullptr && GTK_IS_WIDGET(previous_object) ? GTK_WIDGET(previous_object)
                                                                   : nullptr;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (is_wx_container(parent)) {
    AtkObject* child = accessible_of(widget);
    AtkObject* container = accessible_of(parent);
    if (child != nullptr && container != nullptr) {
      const gint index = atk_object_get_index_in_parent(child);
      g_signal_emit_by_name(container, "children-changed::add", index < 0 ? 0 : index, child);
    }
  }
  // A window being torn down as a whole is left to its own close event.
  if (is_wx_container(previous) && parent == nullptr && !gtk_widget_in_destruction(previous)) {
    AtkObject* child = accessible_of(widget);
    AtkObject* container = accessible_of(previous);
    if (child != nullptr && container != nullptr) {
      g_signal_emit_by_name(container, "children-changed::remove", -1, child);
    }
  }
  return TRUE;
}

struct LoneAlt {
  wxFrame* frame = nullptr;
  bool armed = false;
};

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

LoneAlt* lone_alt_of(const GValue* values) {
  auto* object = g_value_get_object(&values[0]);
  if (object == nullptr || !GTK_IS_WIDGET(object)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(object));
  return top != nullptr ? static_cast<LoneAlt*>(g_object_get_data(G_OBJECT(top), "quorinth-lone-alt"))
                        : nullptr;
}

// Hooks see every key before any handler can take it (the client's shortcuts take Alt+letter),
// once per widget the key passes on its way to the focus.
gboolean alt_pressed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  LoneAlt* alt = lone_alt_of(values);
  const auto* event = static_cast<const GdkEventKey*>(g_value_get_boxed(&values[1]));
  if (alt == nullptr || event == nullptr) return TRUE;
  const auto others = gtk_accelerator_get_default_mod_mask() & ~GDK_MOD1_MASK;
  // Held down, Alt repeats; any other key or modifier makes it part of a shortcut.
  alt->armed = is_alt(event->keyval) && (event->state & others) == 0;
  return TRUE;
}

gboolean alt_released(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  LoneAlt* alt = lone_alt_of(values);
  const auto* event = static_cast<const GdkEventKey*>(g_value_get_boxed(&values[1]));
  if (alt == nullptr || event == nullptr) return TRUE;
  const bool open = alt->armed && is_alt(event->keyval);
  alt->armed = false;
  if (!open) return TRUE;
  wxMenuBar* bar = alt->frame->GetMenuBar();
  GtkWidget* widget = bar != nullptr ? bar->GetHandle() : nullptr;
  if (widget == nullptr || !GTK_IS_MENU_SHELL(widget) || !gtk_widget_is_visible(widget)) {
    return TRUE;
  }
  // As the toolkit's own menu key does: the first menu opens and takes the keyboard.
  gtk_menu_shell_select_first(GTK_MENU_SHELL(widget), FALSE);
  return TRUE;
}

gboolean disarm_alt(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<LoneAlt*>(data)->armed = false;
  return FALSE;
}

}  // namespace

void report_child_changes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const guint parent_set = g_signal_lookup("parent-set", GTK_TYPE_WIDGET);
  if (parent_set != 0) g_signal_add_emission_hook(parent_set, 0, report_new_parent, nullptr, nullptr);
}

void open_menu_bar_on_lone_alt(wxFrame* frame) {
  if (frame == nullptr) return;
  GtkWidget* window = frame->GetHandle();
  if (window == nullptr || g_object_get_data(G_OBJECT(window), "quorinth-lone-alt") != nullptr) {
    return;
  }
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    const guint press = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
    const guint release = g_signal_lookup("key-release-event", GTK_TYPE_WIDGET);
    if (press != 0) g_signal_add_emission_hook(press, 0, alt_pressed, nullptr, nullptr);
    if (release != 0) g_signal_add_emission_hook(release, 0, alt_released, nullptr, nullptr);
  }
  auto* alt = new LoneAlt{frame, false};
  g_object_set_data_full(G_OBJECT(window), "quorinth-lone-alt", alt,
                         [](gpointer data) { delete static_cast<LoneAlt*>(data); });
  g_signal_connect(window, "button-press-event", G_CALLBACK(disarm_alt), alt);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(disarm_alt), alt);
}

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

void describe_control(wxWindow* control, const char* description) {
  if (control == nullptr) return;
  if (AtkObject* object = accessible_of(control->GetConnectWidget())) {
    atk_object_set_description(object, description);
  }
}

void report_attached_bar(wxWindow* bar) {
  if (bar == nullptr) return;
  // The frame packs its bars into its own box directly, which the toolkit's accessibility
  // never hears of: it only listens for a container's "add".
  GtkWidget* widget = bar->GetHandle();
  GtkWidget* parent = widget != nullptr ? gtk_widget_get_parent(widget) : nullptr;
  if (parent == nullptr || is_wx_container(parent)) return;
  AtkObject* child = accessible_of(widget);
  AtkObject* container = accessible_of(parent);
  if (child == nullptr || container == nullptr) return;
  const gint index = atk_object_get_index_in_parent(child);
  g_signal_emit_by_name(container, "children-changed::add", index < 0 ? 0 : index, child);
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

void select_list_row(wxListBox* list, int row) {
  if (list == nullptr) return;
  GtkWidget* view = list->GetConnectWidget();
  if (row < 0 || view == nullptr || !GTK_IS_TREE_VIEW(view)) {
    list->SetSelection(row);
    return;
  }
  // Selecting alone leaves the tree's cursor, and with it what the screen reader reports as
  // focused, on the old row; moving the cursor selects the row as well.
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  if (list->GetSelection() != row) list->SetSelection(row);
}

// Orca takes the client's speech through speech-dispatcher, not through an element.
void carry_speech_notifications(wxTextCtrl*) {}

void mark_as_group(wxWindow* box) {
  if (box == nullptr) return;
  if (AtkObject* object = accessible_of(box->GetHandle())) {
    atk_object_set_role(object, ATK_ROLE_GROUPING);
  }
}

}  // namespace quorinth::platform
