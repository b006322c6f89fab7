#pragma once
// The system-wide key event tap the macOS Control-key monitor listens with
// (core/speech/control_key_monitor.h).

#include <memory>

#include "core/speech/control_key_monitor.h"

namespace quorinth::platform {

// Nothing on systems where the client watches no keys outside its windows.
std::shared_ptr<KeyEventTapSystem> make_key_event_tap_system();

}  // namespace quorinth::platform
