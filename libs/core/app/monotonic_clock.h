#pragma once
// Monotonic time for deadlines, double presses and rate limits. Components take the clock by
// reference so tests can move time by hand instead of sleeping. Both calls are safe from any
// thread.

namespace quorinth {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  // Seconds since an arbitrary fixed point.
  virtual double now() const = 0;
  // Blocks the calling thread; a test clock advances instead.
  virtual void sleep_for(double seconds) const = 0;
};

// The process's steady clock.
const MonotonicClock& steady_clock_source();

}  // namespace quorinth
