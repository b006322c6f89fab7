#pragma once
// What the server connection's sockets need from the system: waiting on one socket, reading the
// last socket error, and keeping a write to a closed connection from ending the process.
// Supplied by the system layer (libs/platform).

#include <chrono>
#include <cstdint>
#include <system_error>

namespace quorinth {

// Waits until `socket` is ready for `events` (the system's POLLIN and POLLOUT, which Asio's
// socket headers bring along) or `timeout` passes: above 0 ready (an error or hang-up counts
// as ready), 0 timed out, below 0 failed with last_socket_error().
int poll_socket(std::uintptr_t socket, short events, std::chrono::milliseconds timeout);

// The error of the calling thread's last failed socket call.
std::error_code last_socket_error();

// Makes a write to a connection the server has just closed fail with an error instead of
// ending the process. Safe to call more than once.
void ignore_broken_pipe_signal();

}  // namespace quorinth
