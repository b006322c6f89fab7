#pragma once
// When to try again something that keeps failing: not before the first delay, and each failure
// in a row doubles the wait up to a ceiling, so a service that stays away costs little.

#include <algorithm>
#include <optional>

namespace quorinth {

class RetryBackoff {
 public:
  RetryBackoff(double first_delay, double max_delay)
      : first_delay_(first_delay), max_delay_(max_delay), delay_(first_delay) {}

  bool may_try(double now) const { return !failed_at_ || now - *failed_at_ >= delay_; }

  void failed(double now) {
    if (failed_at_) delay_ = std::min(delay_ * 2, max_delay_);
    failed_at_ = now;
  }

  void succeeded() {
    failed_at_.reset();
    delay_ = first_delay_;
  }

  // The wait after the last failure.
  double delay() const { return delay_; }

 private:
  double first_delay_;
  double max_delay_;
  double delay_;
  std::optional<double> failed_at_;
};

}  // namespace quorinth
