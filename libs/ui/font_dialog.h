#pragma once
// The font and colour dialog with the toolkit's own windows. Interface thread only.

#include "core/text/font_dialog.h"

class wxWindow;

namespace quorinth::ui {

// One round of the dialog over `parent`; changes go to `state.settings`, then `actions`.
void run_font_dialog(wxWindow* parent, ClientState& state, const FontDialogActions& actions);

}  // namespace quorinth::ui
