#pragma once
// The player's switches: each flips its value, announces the new state, and saves it. Called
// from keys, menu items and typed commands on the interface thread; the caller refreshes the
// menu check marks where the action came from the menu or a key written in a menu label.

#include "core/commands/command_host.h"

namespace quorinth {

void SoundsToggle(CommandHost& host);
void SocialToggle(CommandHost& host);
void RoundtimeToggle(CommandHost& host);
void FineVolumeStepsToggle(CommandHost& host);
void SpeechToggle(CommandHost& host);
void FastSRToggle(CommandHost& host);
void CommandsToggle(CommandHost& host);
void BlankLineToggle(CommandHost& host);
void handle_autoupdate(CommandHost& host);
void toggle_auto_login(CommandHost& host);
void LocalEdit(CommandHost& host);
void LocalEditPrompt(CommandHost& host);
void AutoReconnection(CommandHost& host);
void toggle_output_scroll(CommandHost& host);
void toggle_scroll_lock(CommandHost& host);
void ToggleInputScroll(CommandHost& host);
void ToggleLogTimestamps(CommandHost& host);

// Sound volume one step (0.1, or 0.05 with fine steps) up or down within 0.0 .. 1.0.
void VolUp(CommandHost& host);
void VolDown(CommandHost& host);

// Sound buffer size: 128 becomes 512, anything else 128. Saves, restarts the mixer and
// rebuilds the menus so the Tools label shows the new size.
void BufferSettings(CommandHost& host);

}  // namespace quorinth
