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

// The player walks the preset list with the arrows: nothing typed is lost on the way, and each
// stop says what the fields now hold.
TEST(PresetChooser, custom_brings_back_what_the_player_had_and_every_choice_is_said) {
  const GamePreset home{"Quorinth", "home.test", "7979", "7799"};
  const GamePreset mine{"My MOO", "moo.test", "7777", ""};

  // Opened on the home preset with nothing of the player's: Custom keeps the preset's values.
  PresetChooser fresh(game_presets("home.test"), {});
  auto choice = fresh.choose("Custom", home);
  EXPECT_EQ(choice.fields.host, "home.test");
  EXPECT_EQ(choice.announcement,
            "Custom preset: game name Quorinth, host home.test, default port 7979, TLS port 7799.");

  // What the player typed comes back after a walk through the home preset.
  PresetChooser walked(game_presets("home.test"), {});
  walked.typed(mine);
  choice = walked.choose("Quorinth", mine);
  EXPECT_EQ(choice.fields.game_name, "Quorinth");
  EXPECT_EQ(choice.fields.tls_port, "7799");
  EXPECT_EQ(choice.announcement,
            "Quorinth preset: game name Quorinth, host home.test, default port 7979, TLS port "
            "7799.");
  choice = walked.choose("Custom", choice.fields);
  EXPECT_EQ(choice.fields.game_name, "My MOO");
  EXPECT_EQ(choice.fields.default_port, "7777");
  EXPECT_EQ(choice.announcement,
            "Custom preset: game name My MOO, host moo.test, default port 7777, TLS port empty.");

  // So do the details the dialog opened with, which the home preset replaced at once.
  PresetChooser opened(game_presets("home.test"), mine);
  EXPECT_EQ(opened.choose("Custom", home).fields.host, "moo.test");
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
