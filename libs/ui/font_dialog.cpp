// The font and colour dialog. Its validation rules live in core/text/font_settings.
#include "ui/client_app.h"

namespace quorinth::ui {

// Placeholder until the dialog is built; the menu entry already calls it.
void ClientApp::update_font() {}

}  // namespace quorinth::ui
