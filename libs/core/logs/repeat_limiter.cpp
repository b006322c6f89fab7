#include "core/logs/repeat_limiter.h"

#include <algorithm>

namespace quorinth {

std::optional<std::string> RepeatLimiter::admit(const std::string& message, double now) {
  return admit(message, message, now);
}

std::optional<std::string> RepeatLimiter::admit(const std::string& kind,
                                                const std::string& message, double now) {
  std::lock_guard lock(mutex_);
  const auto found = seen_.find(kind);
  if (found == seen_.end()) {
    if (seen_.size() >= MAX_KINDS) {
      seen_.erase(std::min_element(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) {
        return a.second.written_at < b.second.written_at;
      }));
    }
    seen_.emplace(kind, Seen{now, 0});
    return message;
  }
  Seen& seen = found->second;
  ++seen.repeats;
  if (now - seen.written_at < interval_) return std::nullopt;
  const long repeats = seen.repeats;
  seen = Seen{now, 0};
  return message + " (repeated " + std::to_string(repeats) +
         (repeats == 1 ? " time" : " times") + " since the last entry)";
}

void RepeatLimiter::clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

}  // namespace quorinth
