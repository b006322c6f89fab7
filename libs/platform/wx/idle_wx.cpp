// Toolkits whose timers already come after input and painting need no road of their own.
#include "platform/idle.h"

namespace quorinth::platform {

bool has_idle_road() { return false; }

void run_when_idle(std::function<void()>) {}

}  // namespace quorinth::platform
