#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include "platform/text_caret.h"

namespace quorinth::platform {

void scroll_caret_into_view(wxTextCtrl* control) {
  if (control == nullptr) return;
  GtkWidget* widget = control->GetConnectWidget();
  if (widget == nullptr || !GTK_IS_TEXT_VIEW(widget)) return;
  GtkTextView* view = GTK_TEXT_VIEW(widget);
  gtk_text_view_scroll_mark_onscreen(view,
                                     gtk_text_buffer_get_insert(gtk_text_view_get_buffer(view)));
}

}  // namespace quorinth::platform
