#include <poll.h>

#include <cerrno>
#include <csignal>
#include <mutex>

#include "core/net/socket_system.h"

namespace quorinth {

int poll_socket(std::uintptr_t socket, short events, std::chrono::milliseconds timeout) {
  pollfd entry{static_cast<int>(socket), events, 0};
  return ::poll(&entry, 1, static_cast<int>(timeout.count()));
}

std::error_code last_socket_error() { return {errno, std::generic_category()}; }

// TLS writes go through write(2), which has no per-call way to keep SIGPIPE away.
void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace quorinth
