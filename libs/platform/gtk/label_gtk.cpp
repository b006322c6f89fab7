#include <gtk/gtk.h>
#include <wx/window.h>

#include "platform/label.h"

namespace quorinth::platform {

void keep_label_on_one_line(wxWindow* label) {
  GtkWidget* widget = label != nullptr ? label->GetHandle() : nullptr;
  if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
  gtk_label_set_line_wrap(GTK_LABEL(widget), FALSE);
  gtk_label_set_single_line_mode(GTK_LABEL(widget), TRUE);
}

void show_label_line_breaks(wxWindow* label, bool breaks) {
  GtkWidget* widget = label != nullptr ? label->GetHandle() : nullptr;
  if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
  gtk_label_set_single_line_mode(GTK_LABEL(widget), breaks ? FALSE : TRUE);
}

}  // namespace quorinth::platform
