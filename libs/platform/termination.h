#pragma once
// The system asking the client to end (a session logging out, a service manager, `kill`):
// where the system has such a request apart from closing the window, it ends the client as
// a close does, not in the middle of whatever it was doing.

#include <functional>

namespace quorinth::platform {

// From now on each such request calls `on_request`, on a thread of its own ("TermRequest"),
// never inside the signal itself. Once per process; later calls do nothing.
void watch_termination_requests(std::function<void()> on_request);

}  // namespace quorinth::platform
