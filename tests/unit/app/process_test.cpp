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

TEST(run_capture_timed, keeps_both_outputs_and_stops_a_program_past_its_limit) {
  using Status = TimedCommandResult::Status;
  const auto done =
      run_capture_timed({"sh", "-c", "echo out; echo err >&2; exit 3"}, std::chrono::seconds(30));
  EXPECT_EQ(done.status, Status::finished);
  EXPECT_EQ(done.exit_status, 3);
  EXPECT_EQ(done.output, "out\n");
  EXPECT_EQ(done.error_output, "err\n");

  // However slow the machine, a program that sleeps far past the limit is cut off.
  TempDir dir;
  const auto marker = (dir / "still running").string();
  const auto slow = run_capture_timed({"sh", "-c", "sleep 60; touch \"$0\"", marker},
                                      std::chrono::milliseconds(200));
  EXPECT_EQ(slow.status, Status::timed_out);
  EXPECT_NE(slow.error.find("timed out"), std::string::npos);

  const auto missing = run_capture_timed({"quorinth-no-such-program"}, std::chrono::seconds(1));
  EXPECT_EQ(missing.status, Status::not_started);
}

}  // namespace
}  // namespace quorinth
