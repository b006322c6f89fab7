// Native labels elsewhere measure a new text once; nothing to change.
#include "platform/label.h"

namespace quorinth::platform {

void keep_label_on_one_line(wxWindow*) {}

void show_label_line_breaks(wxWindow*, bool) {}

}  // namespace quorinth::platform
