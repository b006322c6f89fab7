#pragma once
// Monotonic time for deadlines, double presses and rate limits. Components take the clock by
// reference so tests can move time by hand instead of sleeping. Every call is safe from any
// thread.

#include <atomic>

namespace quorinth {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Seconds since an arbitrary fixed point.
  virtual double now() const = 0;
  // Blocks the calling thread; a test clock advances instead.
  virtual void sleep_for(double seconds) const = 0;
  // As sleep_for, but ends early once `stop` is true, looked at every STOP_POLL_SECONDS. True
  // when the whole pause passed.
  static constexpr double STOP_POLL_SECONDS = 0.05;
  virtual bool sleep_unless(double seconds, const std::atomic<bool>& stop) const;
};

// The process's steady clock.
const MonotonicClock& steady_clock_source();

}  // namespace quorinth
