#pragma once
// Whether the internet can be reached: a TCP connection to any of a few well-known endpoints,
// tried in order, each with a share of the time budget. Tells a lost internet from a lost game
// server. Callable from any thread; blocks for up to about `timeout`, host-name lookups
// included, and ends early (answering false) once `cancel` is raised.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "core/storage/settings.h"

namespace quorinth {

using Seconds = std::chrono::duration<double>;

inline constexpr Seconds DEFAULT_INTERNET_TIMEOUT{4.0};

// The targets from internet_probe_targets().
bool has_internet(Seconds timeout = DEFAULT_INTERNET_TIMEOUT,
                  const std::atomic<bool>* cancel = nullptr);
bool has_internet(const std::vector<ProbeTarget>& targets, Seconds timeout,
                  const std::atomic<bool>* cancel = nullptr);

// min(timeout, max(0.5 s, timeout / count)).
Seconds per_target_timeout(Seconds timeout, std::size_t count);

}  // namespace quorinth
