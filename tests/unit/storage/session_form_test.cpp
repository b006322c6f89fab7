#include "core/storage/session_form.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(SessionForm, home_preset_comes_first_and_custom_last) {
  const auto presets = game_presets("home.test");
  ASSERT_EQ(presets.size(), 1u);
  const GamePreset& home = presets.at("Quorinth");
  EXPECT_EQ(home.game_name, "Quorinth");
  EXPECT_EQ(home.host, "home.test");
  EXPECT_EQ(home.default_port, "7979");
  EXPECT_EQ(home.tls_port, "7799");
  EXPECT_EQ(preset_choices(presets), (std::vector<std::string>{"Quorinth", "Custom"}));
  EXPECT_EQ(initial_preset(presets), "Quorinth");
  EXPECT_EQ(initial_preset({}), "Custom");
}

TEST(SessionForm, typed_details_amount_to_a_preset_only_when_all_four_fit) {
  const auto presets = game_presets("home.test");
  struct Case {
    const char* game;
    const char* host;
    const char* plain;
    const char* tls;
    std::optional<std::string> preset;
  };
  const std::vector<Case> cases = {
      {"Quorinth", "home.test", "7979", "7799", "Quorinth"},
      {" quorinth ", "HOME.test  ", " 7979", "7799 ", "Quorinth"},
      {"Quorinth", "home.test", "7979", "7800", std::nullopt},
      {"Quorinth", "home.test", "7979", "", std::nullopt},
      {"Quorinth", "other.test", "7979", "7799", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matching_preset(presets, c.game, c.host, c.plain, c.tls), c.preset)
        << c.game << "/" << c.host << "/" << c.plain << "/" << c.tls;
  }
}

TEST(SessionForm, ok_reports_the_first_failed_check) {
  const SessionForm good{"Main", "Quorinth", "moo.test", "7979", "7799"};
  EXPECT_EQ(session_form_problem(good), std::nullopt);
  struct Case {
    SessionForm form;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"  ", "", "", "", ""}, "Session name is required."},
      {{"../up", "Q", "h", "1", "1"}, "Session name cannot contain /, \\ or :."},
      {{"C:x", "Q", "h", "1", "1"}, "Session name cannot contain /, \\ or :."},
      {{"Main", " ", "h", "1", "1"}, "Game name is required."},
      {{"Main", "Q", "", "1", "1"}, "Host is required."},
      {{"Main", "Q", "h", "1", " "}, "Both ports are required."},
      {{"Main", "Q", "h", "12a", "1"}, "Ports must be integers."},
      {{"Main", "Q", "h", "0", "7799"}, "Ports must be between 1 and 65535."},
      {{"Main", "Q", "h", "7979", "65536"}, "Ports must be between 1 and 65535."},
      {{"Main", "Q", "h", "99999999999999999999", "1"}, "Ports must be between 1 and 65535."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_form_problem(c.form), c.message) << c.message;
  }
  EXPECT_EQ(session_form_problem({"Main", "Q", "h", "1", "65535"}), std::nullopt);
}

}  // namespace
}  // namespace quorinth
