#include "core/app/session_clock.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(format_session_length, names_each_nonzero_part_in_order) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {3600, "1 hour"},
      {3661, "1 hour, 1 minute, 1 second"},
      {86400, "1 day"},
      {26 * 3600 + 1, "1 day, 2 hours, 1 second"},
      {2 * 86400 + 120, "2 days, 2 minutes"},
      {-5, "0 seconds"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_session_length(seconds), text);
}

TEST(format_clock_12h, drops_the_leading_zero_and_names_the_half_day) {
  auto at = [](int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return format_clock_12h(t);
  };
  EXPECT_EQ(at(21, 5, 7), "9:05:07 PM");
  EXPECT_EQ(at(0, 0, 0), "12:00:00 AM");
  EXPECT_EQ(at(12, 30, 0), "12:30:00 PM");
  EXPECT_EQ(at(9, 59, 59), "9:59:59 AM");
}

}  // namespace
}  // namespace quorinth
