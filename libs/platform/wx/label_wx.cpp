// Native labels elsewhere measure a new text once; nothing to change.
#include "platform/label.h"

namespace quorinth::platform {

void keep_label_on_one_line(wxWindow*) {}

}  // namespace quorinth::platform
