#include "platform/control_key_tap.h"

namespace quorinth::platform {

std::shared_ptr<KeyEventTapSystem> make_key_event_tap_system() { return nullptr; }

}  // namespace quorinth::platform
