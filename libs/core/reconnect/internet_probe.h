#pragma once
// Whether the internet can be reached: a TCP connection to any of a few well-known endpoints,
// tried in order, each with a share of the time budget. Tells a lost internet from a lost game
// server. Callable from any thread; blocks for up to about `timeout`, plus the time spent
// resolving host names, which has no limit of its own.

#include <chrono>
#include <cstddef>
#include <vector>

#include "core/storage/settings.h"

namespace quorinth {

using Seconds = std::chrono::duration<double>;

inline constexpr Seconds DEFAULT_INTERNET_TIMEOUT{4.0};

// The targets from internet_probe_targets().
bool has_internet(Seconds timeout = DEFAULT_INTERNET_TIMEOUT);
bool has_internet(const std::vector<ProbeTarget>& targets, Seconds timeout);

// min(timeout, max(0.5 s, timeout / count)).
Seconds per_target_timeout(Seconds timeout, std::size_t count);

}  // namespace quorinth
