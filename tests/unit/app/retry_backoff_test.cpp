#include "core/app/retry_backoff.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(retry_backoff, waits_longer_after_each_failure_in_a_row_and_starts_over_after_success) {
  RetryBackoff backoff(2.0, 10.0);
  EXPECT_TRUE(backoff.may_try(0.0));
  backoff.failed(100.0);
  EXPECT_FALSE(backoff.may_try(101.9));
  EXPECT_TRUE(backoff.may_try(102.0));
  backoff.failed(102.0);
  EXPECT_FALSE(backoff.may_try(105.9));
  EXPECT_TRUE(backoff.may_try(106.0));
  backoff.failed(106.0);  // 8 s
  backoff.failed(114.0);  // capped at 10 s
  EXPECT_EQ(backoff.delay(), 10.0);
  EXPECT_FALSE(backoff.may_try(123.9));
  EXPECT_TRUE(backoff.may_try(124.0));
  backoff.succeeded();
  EXPECT_TRUE(backoff.may_try(124.0));
  backoff.failed(200.0);
  EXPECT_EQ(backoff.delay(), 2.0);
}

}  // namespace
}  // namespace quorinth
