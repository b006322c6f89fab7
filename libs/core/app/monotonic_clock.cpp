#include "core/app/monotonic_clock.h"

#include <chrono>
#include <thread>

namespace quorinth {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  double now() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep_for(double seconds) const override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

}  // namespace

bool MonotonicClock::sleep_unless(double seconds, const std::atomic<bool>& stop) const {
  const double end = now() + seconds;
  for (;;) {
    if (stop.load()) return false;
    const double left = end - now();
    if (left <= 0) return true;
    sleep_for(left < STOP_POLL_SECONDS ? left : STOP_POLL_SECONDS);
  }
}

const MonotonicClock& steady_clock_source() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace quorinth
