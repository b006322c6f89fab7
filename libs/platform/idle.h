#pragma once
// Work for the interface thread that should wait until the toolkit has nothing more urgent to
// do: input, timers, and its own layout and painting. Interface thread only.

#include <functional>

namespace quorinth::platform {

// Whether this toolkit has such a road; without one, callers use a short timer.
bool has_idle_road();

// Runs `work` once, when the toolkit is next idle. Each call is a turn of its own: work queued
// from inside `work` waits for the next idle time, after whatever became urgent meanwhile.
void run_when_idle(std::function<void()> work);

}  // namespace quorinth::platform
