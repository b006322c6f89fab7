#pragma once
// Pressing Control silences the client, the way it silences a screen reader. A screen reader
// only stops its own speech, and the client speaks server text itself, so without this a
// flood would talk on after the player asked for quiet. Presses closer together than 0.15 s
// count once: a held key repeats, and a chord's Control is one request.

#include <mutex>
#include <string_view>

#include "core/app/monotonic_clock.h"

namespace quorinth {

class ControlKeyStop {
 public:
  explicit ControlKeyStop(const MonotonicClock& clock) : clock_(clock) {}

  // True when this press should stop speech (and it is then recorded). Any thread.
  bool press();

 private:
  const MonotonicClock& clock_;
  std::mutex mutex_;
  double last_stop_ = 0.0;
};

// Where the client watches Control inside its own windows: systems whose screen reader talks
// through the same speech service as the client (Linux). macOS watches system-wide instead,
// and on Windows the screen reader speaks for the client and handles Control itself.
bool control_key_stops_speech_in_window(std::string_view platform_kind);

}  // namespace quorinth
