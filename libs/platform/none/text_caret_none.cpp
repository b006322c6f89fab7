#include "platform/text_caret.h"

namespace quorinth::platform {

// The toolkit's own ShowPosition is all there is on this system.
void scroll_caret_into_view(wxTextCtrl*) {}

}  // namespace quorinth::platform
