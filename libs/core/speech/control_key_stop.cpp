#include "core/speech/control_key_stop.h"

namespace quorinth {

bool ControlKeyStop::press() {
  const double now = clock_.now();
  std::lock_guard lock(mutex_);
  if (now - last_stop_ <= 0.15) return false;
  last_stop_ = now;
  return true;
}

bool control_key_stops_speech_in_window(std::string_view platform_kind) {
  return platform_kind.find("linux") != std::string_view::npos;
}

}  // namespace quorinth
