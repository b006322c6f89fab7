#include "core/commands/battery.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(battery_sentence, words_the_facts_with_even_rounding_and_the_time_left) {
  const struct {
    std::optional<BatteryFacts> facts;
    const char* sentence;
  } cases[] = {
      {std::nullopt, "No battery detected."},
      {BatteryFacts{42.5, false, 5400},
       "Battery 42 percent, on battery, about 1 hours 30 minutes remaining."},
      {BatteryFacts{43.5, false, 7200}, "Battery 44 percent, on battery, about 2 hours remaining."},
      {BatteryFacts{80, false, 300}, "Battery 80 percent, on battery, about 5 minutes remaining."},
      {BatteryFacts{80, false, 59}, "Battery 80 percent, on battery."},
      {BatteryFacts{100, true, -2}, "Battery 100 percent, plugged in."},
      {BatteryFacts{55, std::nullopt, std::nullopt}, "Battery 55 percent, power status unknown."},
  };
  for (const auto& c : cases) EXPECT_EQ(battery_sentence(c.facts), c.sentence);
}

TEST(pmset_battery_sentence, reads_percent_status_and_time_from_the_pmset_text) {
  const std::pair<const char*, const char*> cases[] = {
      {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4653155)\t85%; discharging; "
       "4:05 remaining present: true",
       "Battery 85 percent, on battery, about 4 hours 5 minutes remaining."},
      {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t100%; charged; 0:00 "
       "remaining present: true",
       "Battery 100 percent, plugged in."},
      {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t61%; charging; 1:10 remaining",
       "Battery 61 percent, charging."},
      {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t80%; AC attached; not charging "
       "present: true",
       "Battery 80 percent, plugged in."},
      {"-InternalBattery-0\t50%; unknown state", "Battery 50 percent, power status unknown."},
      {"-InternalBattery-0\t80%; not charging present: true",
       "Battery 80 percent, plugged in, not charging."},
      {"Now drawing from 'AC Power'\n -InternalBattery-0\t99%; finishing charge",
       "Battery 99 percent, plugged in."},
      {"-InternalBattery-0\t70%; discharging; (no estimate) present: true",
       "Battery 70 percent, on battery."},
      {"Now drawing from 'AC Power'\nNo batteries available", "No battery detected."},
      {"Now drawing from 'AC Power'", "No battery detected."},
      {"  \n ", "No battery information available."},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(pmset_battery_sentence(text), sentence);
}

TEST(pmset_reader, runs_pmset_with_a_three_second_limit_and_falls_back_to_its_error_output) {
  std::vector<std::string> ran;
  std::chrono::milliseconds limit{0};
  TimedCommandResult result;
  auto reader = make_pmset_battery_reader(
      [&](const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
        ran = argv;
        limit = timeout;
        return result;
      });

  result.status = TimedCommandResult::Status::finished;
  result.error_output = " -InternalBattery-0\t12%; discharging; 0:45 remaining \n";
  EXPECT_EQ(reader->battery_status(),
            "Battery 12 percent, on battery, about 45 minutes remaining.");
  EXPECT_EQ(ran, (std::vector<std::string>{"pmset", "-g", "batt"}));
  EXPECT_EQ(limit, std::chrono::seconds(3));

  result.status = TimedCommandResult::Status::timed_out;
  result.error = "pmset timed out after 3000 ms";
  EXPECT_EQ(reader->battery_status(),
            "Unable to get battery status: pmset timed out after 3000 ms");
}

TEST(get_battery_status, picks_the_reader_by_platform_kind) {
  struct Fixed : BatteryReader {
    std::string text;
    explicit Fixed(std::string t) : text(std::move(t)) {}
    std::string battery_status() override { return text; }
  } mac("mac answer"), windows("windows answer");
  EXPECT_EQ(get_battery_status("mac_apple_silicon", &mac, &windows), "mac answer");
  EXPECT_EQ(get_battery_status("windows", &mac, &windows), "windows answer");
  EXPECT_EQ(get_battery_status("other_Linux_x86_64", &mac, &windows),
            "Battery status is not supported on this platform.");
}

}  // namespace
}  // namespace quorinth
