#pragma once
// Host-name lookup that the caller can give up on. The system resolver has no time limit and no
// way to be interrupted, so a lookup runs on a helper thread of its own and the caller waits
// for it only as long as it is allowed to: until its time is up or its abort flag is raised.
// A lookup given up on finishes alone and its answer is dropped, so neither a slow name server
// nor a missing network can hold up a connect attempt, a probe or the exit of the client.
//
// Threads: any thread; each call is independent.

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace quorinth {

struct NameLookup {
  asio::ip::tcp::resolver::results_type endpoints;
  // timed_out when the time ran out, operation_aborted when `abort` was raised, else the
  // resolver's own error; empty on success.
  std::error_code error;
};

// `service` is a port number. Numeric addresses are answered at once, without a helper thread.
NameLookup lookup_host(const std::string& host, const std::string& service,
                       std::chrono::duration<double> timeout, const std::atomic<bool>* abort);

}  // namespace quorinth
