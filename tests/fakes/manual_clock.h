#pragma once
// A monotonic clock that moves only when told to. Sleeping advances it and is recorded, so
// pacing can be checked without waiting. Safe from any thread.

#include <mutex>
#include <vector>

#include "core/app/monotonic_clock.h"

namespace quorinth::testing {

class ManualClock final : public MonotonicClock {
 public:
  explicit ManualClock(double start = 1000.0) : now_(start) {}

  double now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(double seconds) const override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(seconds);
    if (seconds > 0) now_ += seconds;
  }
  // One pause as the caller asked for it, unless it was already stopped.
  bool sleep_unless(double seconds, const std::atomic<bool>& stop) const override {
    if (stop.load()) return false;
    sleep_for(seconds);
    return !stop.load();
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
  }
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  mutable double now_;
  mutable std::vector<double> sleeps_;
};

}  // namespace quorinth::testing
