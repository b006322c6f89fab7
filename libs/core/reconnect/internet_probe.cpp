#include "core/reconnect/internet_probe.h"

#include <algorithm>
#include <asio.hpp>
#include <optional>

namespace quorinth {
namespace {

constexpr Seconds MIN_TARGET_TIMEOUT{0.5};

bool try_connect(const ProbeTarget& target, Seconds timeout) {
  if (target.port <= 0 || target.port > 65535) return false;
  asio::io_context io;
  asio::error_code error;
  asio::ip::tcp::resolver resolver(io);
  // Numeric addresses skip name resolution; only host names pay for it.
  const auto endpoints = resolver.resolve(target.host, std::to_string(target.port),
                                          asio::ip::resolver_base::numeric_service, error);
  if (error || endpoints.empty()) return false;

  asio::ip::tcp::socket socket(io);
  std::optional<asio::error_code> outcome;
  asio::async_connect(socket, endpoints,
                      [&outcome](const asio::error_code& result, const asio::ip::tcp::endpoint&) {
                        outcome = result;
                      });
  io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
  if (!outcome) {
    // Time is up: cancel, and let the handler see the cancellation before the socket goes.
    socket.close(error);
    io.restart();
    io.run();
    return false;
  }
  socket.close(error);
  return !*outcome;
}

// A local fault (no sockets, no memory) counts as a target that cannot be reached.
bool reachable(const ProbeTarget& target, Seconds timeout) {
  try {
    return try_connect(target, timeout);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Seconds per_target_timeout(Seconds timeout, std::size_t count) {
  if (count == 0) return timeout;
  return std::min(timeout, std::max(MIN_TARGET_TIMEOUT, timeout / static_cast<double>(count)));
}

bool has_internet(Seconds timeout) { return has_internet(internet_probe_targets(), timeout); }

bool has_internet(const std::vector<ProbeTarget>& targets, Seconds timeout) {
  const Seconds each = per_target_timeout(timeout, targets.size());
  return std::any_of(targets.begin(), targets.end(),
                     [each](const ProbeTarget& target) { return reachable(target, each); });
}

}  // namespace quorinth
