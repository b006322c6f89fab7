/*
 * Feeds messages with made-up times in seconds to the limiter and compares the text it admits, or
 * nullopt for a repeat it holds back. No real clock is involved, so each outcome depends only on
 * the order and times given.
 */
#include "core/logs/repeat_limiter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorinth {
namespace {

TEST(repeat_limiter, writes_a_failure_once_then_its_count_at_most_once_an_interval) {
  RepeatLimiter limiter(60.0);
  struct Step {
    const char* message;
    double at;
    std::optional<std::string> written;
  };
  // The count includes the entry being written: repeats at 1, 2 and 60 give 3, those at 61 and 125
  // give 2. Exactly 60 seconds after the last entry is already enough.
  const std::vector<Step> steps = {
      {"refused", 0.0, "refused"},
      {"refused", 1.0, std::nullopt},
      {"refused", 2.0, std::nullopt},
      {"timed out", 2.5, "timed out"},  // another failure is not held back by the first
      {"refused", 60.0, "refused (repeated 3 times since the last entry)"},
      {"refused", 61.0, std::nullopt},
      {"refused", 125.0, "refused (repeated 2 times since the last entry)"},
      {"timed out", 200.0, "timed out (repeated 1 time since the last entry)"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(limiter.admit(step.message, step.at), step.written) << step.message << step.at;
  }
  limiter.clear();
  EXPECT_EQ(limiter.admit("refused", 201.0), "refused") << "after a success, at once again";
}

TEST(repeat_limiter, forgets_the_oldest_kind_rather_than_growing) {
  RepeatLimiter limiter(60.0);
  // The inclusive bound makes one kind too many, which pushes out "failure 0".
  for (std::size_t i = 0; i <= RepeatLimiter::MAX_KINDS; ++i) {
    EXPECT_TRUE(limiter.admit("failure " + std::to_string(i), static_cast<double>(i)));
  }
  EXPECT_EQ(limiter.admit("failure 0", 40.0), "failure 0") << "forgotten, so written as new";
  // Readmitting "failure 0" pushes out "failure 1", so 2 is the oldest left.
  EXPECT_EQ(limiter.admit("failure 2", 41.0), std::nullopt) << "still remembered";
}

}  // namespace
}  // namespace quorinth
