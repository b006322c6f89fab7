#pragma once
// One-shot timers on the interface thread that own themselves, so callers can fire and forget.

#include <functional>

namespace quorinth::ui {

// Runs `work` once on the interface thread after `milliseconds`. Call on the interface thread.
// Answers false when the timer could not be started.
bool call_later(int milliseconds, std::function<void()> work);

}  // namespace quorinth::ui
