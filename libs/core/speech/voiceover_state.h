#pragma once
// Whether VoiceOver is on. The client speaks with the system synthesiser only while it is, and
// asks for every text, so the answer of the `defaults` command is kept for a moment: a burst
// of output costs one command, and switching VoiceOver on or off is heard within 0.15 s.
//
// Threads: any. The command runs outside the cache lock, so a slow answer holds up only the
// caller that asked.

#include <mutex>

#include "core/app/monotonic_clock.h"
#include "core/app/process.h"

namespace quorinth {

class VoiceOverState {
 public:
  static constexpr double _VOICEOVER_CACHE_TTL = 0.15;
  // A failed check counts as "off" for a shorter while, so a command that failed once is
  // soon asked again.
  static constexpr double FAILED_CHECK_TTL = 0.1;
  static constexpr std::chrono::milliseconds COMMAND_TIMEOUT{1000};

  // `on_macos` false: always off, and no command runs. `clock` must outlive this.
  VoiceOverState(bool on_macos, TimedRunner run, const MonotonicClock& clock);

  // With `force_refresh` the command runs whatever the cache holds.
  bool is_voiceover_running(bool force_refresh = false);

 private:
  const bool on_macos_;
  TimedRunner run_;
  const MonotonicClock& clock_;
  std::mutex mutex_;
  bool answer_ = false;
  double valid_until_ = 0.0;
};

// The process-wide check, for the platform kind this program runs on.
bool is_voiceover_running(bool force_refresh = false);

}  // namespace quorinth
