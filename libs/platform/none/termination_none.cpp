#include "platform/termination.h"

namespace quorinth::platform {

// The system's requests to end arrive as window messages, which the toolkit turns into closes.
void watch_termination_requests(std::function<void()>) {}

}  // namespace quorinth::platform
