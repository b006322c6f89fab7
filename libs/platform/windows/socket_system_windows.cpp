#include <winsock2.h>

#include "core/net/socket_system.h"

namespace quorinth {

int poll_socket(std::uintptr_t socket, short events, std::chrono::milliseconds timeout) {
  WSAPOLLFD entry{static_cast<SOCKET>(socket), events, 0};
  return WSAPoll(&entry, 1, static_cast<INT>(timeout.count()));
}

std::error_code last_socket_error() { return {WSAGetLastError(), std::system_category()}; }

// Winsock reports a write to a closed connection as an error; there is no signal to stop.
void ignore_broken_pipe_signal() {}

}  // namespace quorinth
