#include "core/speech/voiceover_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "error_log_capture.h"
#include "manual_clock.h"

namespace quorinth {
namespace {

// The `defaults` command as the check runs it, answering what the test sets.
struct DefaultsCommand {
  TimedCommandResult answer{TimedCommandResult::Status::finished, 0, "1\n", "", ""};
  std::vector<std::vector<std::string>> runs;
  std::chrono::milliseconds timeout{0};

  TimedRunner runner() {
    return [this](const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
      runs.push_back(argv);
      timeout = limit;
      return answer;
    };
  }
};

TEST(VoiceOverState, reads_the_universal_access_key_and_keeps_the_answer_briefly) {
  testing::ManualClock clock;
  DefaultsCommand defaults;
  VoiceOverState state(true, defaults.runner(), clock);
  EXPECT_TRUE(state.is_voiceover_running());
  ASSERT_EQ(defaults.runs.size(), 1u);
  EXPECT_EQ(defaults.runs[0], (std::vector<std::string>{"defaults", "read",
                                                        "com.apple.universalaccess",
                                                        "voiceOverOnOffKey"}));
  EXPECT_EQ(defaults.timeout, std::chrono::milliseconds(1000));

  defaults.answer.output = "0\n";
  clock.advance(0.14);
  EXPECT_TRUE(state.is_voiceover_running()) << "still cached";
  EXPECT_EQ(defaults.runs.size(), 1u);
  EXPECT_FALSE(state.is_voiceover_running(true)) << "forced afresh";
  EXPECT_EQ(defaults.runs.size(), 2u);
  defaults.answer.output = "1";
  clock.advance(0.15);
  EXPECT_TRUE(state.is_voiceover_running()) << "switched on: heard within 0.15 s";
  EXPECT_EQ(defaults.runs.size(), 3u);
}

TEST(VoiceOverState, is_on_only_for_a_clean_exit_printing_one) {
  struct Case {
    TimedCommandResult::Status status;
    int exit_status;
    const char* output;
    bool on;
  };
  using S = TimedCommandResult::Status;
  const Case cases[] = {
      {S::finished, 0, "1\n", true},  {S::finished, 0, "  1 \t\n", true},
      {S::finished, 0, "0\n", false}, {S::finished, 0, "11\n", false},
      {S::finished, 0, "", false},    {S::finished, 1, "1\n", false},
  };
  for (const auto& c : cases) {
    testing::ManualClock clock;
    DefaultsCommand defaults;
    defaults.answer = {c.status, c.exit_status, c.output, "", ""};
    VoiceOverState state(true, defaults.runner(), clock);
    EXPECT_EQ(state.is_voiceover_running(), c.on) << '"' << c.output << "\" exit " << c.exit_status;
  }
}

TEST(VoiceOverState, a_failed_check_counts_as_off_for_a_tenth_of_a_second_and_is_logged) {
  testing::ErrorLogCapture errors;
  testing::ManualClock clock;
  DefaultsCommand defaults;
  defaults.answer = {TimedCommandResult::Status::timed_out, -1, "", "", "timed out after 1000 ms"};
  VoiceOverState state(true, defaults.runner(), clock);
  EXPECT_FALSE(state.is_voiceover_running());
  EXPECT_EQ(errors.count("[VoiceOverQueue] VoiceOver state check failed: timed out after 1000 ms"),
            1u);
  EXPECT_EQ(errors.count("speech"), 1u);
  clock.advance(0.09);
  EXPECT_FALSE(state.is_voiceover_running());
  EXPECT_EQ(defaults.runs.size(), 1u);
  defaults.answer = {TimedCommandResult::Status::not_started, -1, "", "", "No such file"};
  clock.advance(0.02);
  EXPECT_FALSE(state.is_voiceover_running());
  EXPECT_EQ(defaults.runs.size(), 2u);
  EXPECT_EQ(errors.count("VoiceOver state check failed: No such file"), 1u);
}

TEST(VoiceOverState, is_always_off_elsewhere_without_running_anything) {
  testing::ManualClock clock;
  DefaultsCommand defaults;
  VoiceOverState state(false, defaults.runner(), clock);
  EXPECT_FALSE(state.is_voiceover_running());
  EXPECT_FALSE(state.is_voiceover_running(true));
  EXPECT_TRUE(defaults.runs.empty());
}

}  // namespace
}  // namespace quorinth
