#pragma once
// Keeps a failure that repeats every second (a server that is down) from filling the error log:
// the first of a kind is written at once, its repeats are counted, and the count is written with
// the message at most once per interval. Any thread.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorinth {

class RepeatLimiter {
 public:
  static constexpr double DEFAULT_INTERVAL_SECONDS = 60.0;
  // Messages remembered at once; the oldest is forgotten beyond this.
  static constexpr std::size_t MAX_KINDS = 32;

  explicit RepeatLimiter(double interval_seconds = DEFAULT_INTERVAL_SECONDS)
      : interval_(interval_seconds) {}

  // The entry to write now for `message` at monotonic time `now`, or nothing while it is a
  // repeat inside the interval.
  std::optional<std::string> admit(const std::string& message, double now);
  // The same for failures of one `kind` whose messages differ (each names its file): the
  // entry written is the latest message, with the count of the kind's repeats.
  std::optional<std::string> admit(const std::string& kind, const std::string& message,
                                   double now);

  // Forgets every message, so the next failure is written at once (after a success).
  void clear();

 private:
  struct Seen {
    double written_at = 0.0;
    long repeats = 0;  // since the last entry written
  };
  double interval_;
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;
};

}  // namespace quorinth
