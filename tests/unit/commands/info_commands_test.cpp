#include "core/commands/info_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/app/app_paths.h"
#include "fake_host.h"

namespace quorinth {
namespace {

TEST(format_thousands, puts_a_comma_between_thousands) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"},          {999, "999"},           {1000, "1,000"},
      {12345, "12,345"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_thousands(n), text);
}

TEST(time_and_session_length_text, reads_the_clock_and_the_whole_seconds_since_start) {
  std::tm t{};
  t.tm_hour = 21;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(time_and_session_length_text(t, 1010.9, 1000.0),
            "Current time is 9:05:07 PM. Session length is 10 seconds.");
  EXPECT_EQ(time_and_session_length_text(t, 90061.0 + 500.0, 500.0),
            "Current time is 9:05:07 PM. Session length is 1 day, 1 hour, 1 minute, 1 second.");
  EXPECT_EQ(time_and_session_length_text(t, 500.2, 500.0),
            "Current time is 9:05:07 PM. Session length is 0 seconds.");
}

struct FakeOutput : OutputPaneAccess {
  long lines = 0;
  std::optional<std::string> whole;
  std::optional<std::string> range;
  bool fail_clear = false;
  long number_of_lines() override { return lines; }
  std::optional<std::string> text() override { return whole; }
  std::optional<std::string> range_text() override { return range; }
  void clear() override {
    if (fail_clear) throw std::runtime_error("control gone");
    whole = "";
  }
};

TEST(output_commands, count_size_and_clear_the_pane) {
  testing::RecordingHost host;
  FakeOutput output;
  output.lines = 12345;
  CountWindowLines(host, output);
  EXPECT_EQ(host.said.back(),
            std::make_pair(std::string("Number of lines in the output window: 12,345"), 1));

  output.whole = std::string(1048576 + 524288 - 2, 'a') + "é";  // "é" is two bytes
  CheckOutputSize(host, output);
  EXPECT_EQ(host.last_said(), "Output window size: 1.50 MB");
  output.whole.reset();
  output.range = std::string(1048576, 'b');
  CheckOutputSize(host, output);
  EXPECT_EQ(host.last_said(), "Output window size: 1.00 MB");
  output.range.reset();
  CheckOutputSize(host, output);
  EXPECT_EQ(host.last_said(), "Output window size: 0.00 MB");

  ClearOutputWindow(host, output);
  EXPECT_EQ(host.last_said(), "Output cleared");
  output.fail_clear = true;
  const auto count = host.said.size();
  ClearOutputWindow(host, output);
  EXPECT_EQ(host.said.size(), count);
  EXPECT_NE(
      testing::read_file(host.dir / "errors.txt").find("Failed to clear output: control gone"),
      std::string::npos);
}

TEST(about_commands, announce_platform_version_and_ask_the_server_for_updates) {
  testing::RecordingHost host;
  CheckPlatform(host);
  EXPECT_EQ(host.last_said(), get_platform_kind());
  ZarnikVersion(host);
  EXPECT_EQ(host.last_said(), "Client version: " + zarnik_version());
  CheckUpdate(host);
  EXPECT_EQ(host.events.back(), "send #$#Update-Client");

  host.said.clear();
  handle_contributors(host);
  ASSERT_GE(host.said.size(), 14u);
  EXPECT_EQ(host.said[0].first, "Thank you to everyone below for assisting with the client!");
  EXPECT_EQ(host.said[1].first, "\n***");
  EXPECT_EQ(host.said[2].first, " CREDITS ");
  EXPECT_EQ(host.said[3].first, "***\n");
  EXPECT_EQ(host.said.back().first,
            "This means a lot as you were always willing to test new versions, and use it when it "
            "hardly worked!\n");

  host.said.clear();
  ReasonForCreation(host);
  EXPECT_EQ(host.said.front().first, "Hello,\n");
  EXPECT_EQ(host.said.back().first, "So, one last time, thanks!\n");
}

}  // namespace
}  // namespace quorinth
