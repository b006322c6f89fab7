#include "core/app/process.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::TempDir;

TEST(run_capture, hands_each_argument_over_unsplit_and_unexpanded) {
  const auto result = run_capture({"printf", "%s|%s", "two words", "$HOME;*"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "two words|$HOME;*");
  EXPECT_EQ(result->exit_status, 0);
}

TEST(run_capture, reports_the_exit_status_and_drops_standard_error) {
  const auto result = run_capture({"ls", "/definitely/not/here"});
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(result->exit_status, 0);
  EXPECT_EQ(result->output, "");
}

TEST(run_capture, answers_nothing_for_a_program_that_cannot_start) {
  EXPECT_EQ(run_capture({"quorinth-no-such-program"}), std::nullopt);
  EXPECT_EQ(run_capture({}), std::nullopt);
}

TEST(launch_detached, starts_the_program_without_waiting) {
  TempDir dir;
  EXPECT_TRUE(launch_detached({"touch", (dir / "made by child").string()}));
  EXPECT_FALSE(launch_detached({"quorinth-no-such-program"}));
  // A second run that waits proves the first could run to completion meanwhile.
  const char* wait_for_file =
      "i=0; while [ ! -e \"$1\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done;"
      "[ -e \"$1\" ] && echo ok";
  const auto check =
      run_capture({"sh", "-c", wait_for_file, "sh", (dir / "made by child").string()});
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->output, "ok\n");
}

}  // namespace
}  // namespace quorinth
