#include "core/reconnect/internet_probe.h"

#include <algorithm>
#include <asio.hpp>
#include <optional>
#include <string>

#include "core/net/name_lookup.h"

namespace quorinth {
namespace {

constexpr Seconds MIN_TARGET_TIMEOUT{0.5};

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

constexpr auto CANCEL_CHECK = std::chrono::milliseconds(50);

bool try_connect(const ProbeTarget& target, Seconds timeout, const std::atomic<bool>* cancel) {
  if (target.port <= 0 || target.port > 65535) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  // The lookup shares the target's time: a name server that never answers costs no more than
  // a target that never answers.
  NameLookup lookup = lookup_host(target.host, std::to_string(target.port), timeout, cancel);
  if (lookup.error || lookup.endpoints.empty()) return false;

  asio::io_context io;
  asio::error_code error;
  asio::ip::tcp::socket socket(io);
  std::optional<asio::error_code> outcome;
  asio::async_connect(socket, lookup.endpoints,
                      [&outcome](const asio::error_code& result, const asio::ip::tcp::endpoint&) {
                        outcome = result;
                      });
  while (!outcome && !cancelled(cancel)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    io.restart();
    io.run_for(std::min<std::chrono::steady_clock::duration>(deadline - now, CANCEL_CHECK));
  }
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
bool reachable(const ProbeTarget& target, Seconds timeout, const std::atomic<bool>* cancel) {
  try {
    return try_connect(target, timeout, cancel);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Seconds per_target_timeout(Seconds timeout, std::size_t count) {
  if (count == 0) return timeout;
  return std::min(timeout, std::max(MIN_TARGET_TIMEOUT, timeout / static_cast<double>(count)));
}

bool has_internet(Seconds timeout, const std::atomic<bool>* cancel) {
  return has_internet(internet_probe_targets(), timeout, cancel);
}

bool has_internet(const std::vector<ProbeTarget>& targets, Seconds timeout,
                  const std::atomic<bool>* cancel) {
  const Seconds each = per_target_timeout(timeout, targets.size());
  return std::any_of(targets.begin(), targets.end(), [each, cancel](const ProbeTarget& target) {
    return !cancelled(cancel) && reachable(target, each, cancel);
  });
}

}  // namespace quorinth
