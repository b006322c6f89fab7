#include "core/text/font_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/storage/settings.h"

namespace quorinth {
namespace {

using nlohmann::json;

// Answers each question from a script and writes down what was asked.
class ScriptedFontDialogs final : public FontDialogs {
 public:
  std::deque<std::optional<std::size_t>> choices;
  std::deque<std::optional<std::string>> texts;
  std::vector<std::string> faces = {"Zeta Sans", "Alpha Mono", "Mid Serif"};

  // The face the system draws instead of a font's own, as when it is not installed.
  std::map<std::string, std::string> substitutes;

  std::vector<std::string> asked;  // "choice|caption|message", "text|caption|message|initial", ...
  std::vector<std::vector<std::string>> offered;

  std::optional<std::size_t> single_choice(const std::string& message, const std::string& caption,
                                           const std::vector<std::string>& options) override {
    asked.push_back("choice|" + caption + "|" + message);
    offered.push_back(options);
    return next(choices);
  }
  std::optional<std::string> ask_text(const std::string& message, const std::string& caption,
                                      const std::string& initial) override {
    asked.push_back("text|" + caption + "|" + message + "|" + initial);
    return next(texts);
  }
  void warn(const std::string& message, const std::string& caption) override {
    asked.push_back("warn|" + caption + "|" + message);
  }
  std::vector<std::string> face_names() override { return faces; }
  std::string drawn_face(const FontInfo& font) override {
    const auto it = substitutes.find(font.face);
    return it == substitutes.end() ? font.face : it->second;
  }

 private:
  template <class T>
  static std::optional<T> next(std::deque<std::optional<T>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto value = queue.front();
    queue.pop_front();
    return value;
  }
};

// A player whose settings hold a font and colours of their own.
struct Player {
  Player() {
    state.settings = DEFAULT_SETTINGS;
    state.settings["font_info"] = json::array({nullptr, 16, "Alpha Mono"});
    state.settings["ground_info"] = json::array({nullptr, {200, 201, 202}, {1, 2, 3}});
  }

  // Applies and saves are noted with the stored values they saw, so the order is checked too.
  FontDialogActions actions() {
    return {[this] { events.push_back("apply " + fonts()); },
            [this] { events.push_back("save " + fonts()); }};
  }
  std::string fonts() const {
    return state.settings["font_info"].dump() + " " + state.settings["ground_info"].dump();
  }

  ClientState state;
  ScriptedFontDialogs dialogs;
  std::vector<std::string> events;
};

class font_dialog : public ::testing::Test, public Player {};

TEST_F(font_dialog, opens_with_the_four_options_showing_the_current_size_and_face) {
  update_font(state, dialogs, actions());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0],
            "choice|Font Options|Font Settings:\n\n1. Change Font Size\n2. Set Font Style\n"
            "3. Set Foreground Color\n4. Set Background Color");
  EXPECT_EQ(dialogs.offered[0],
            (std::vector<std::string>{"Change Font Size - Current: 16",
                                      "Set Font Style - Current: Alpha Mono",
                                      "Set Foreground Color", "Set Background Color"}));
  EXPECT_TRUE(events.empty()) << "cancel changes nothing";
}

TEST_F(font_dialog, a_valid_answer_is_stored_applied_then_saved_and_a_refused_one_changes_nothing) {
  const std::string before = fonts();
  struct Case {
    std::size_t option;
    std::string typed;
    std::string expected_fonts;  // empty: refused
    std::string warning;
  };
  const std::vector<Case> cases = {
      {0, "12", R"([null,12,"Alpha Mono"] [null,[200,201,202],[1,2,3]])", ""},
      {0, "72", R"([null,72,"Alpha Mono"] [null,[200,201,202],[1,2,3]])", ""},
      {0, "9", "", "Font size must be between 10 and 72."},
      {0, "73", "", "Font size must be between 10 and 72."},
      {0, "twelve", "", "Please enter a valid number."},
      {2, "255, 0,0", R"([null,16,"Alpha Mono"] [null,[255,0,0],[1,2,3]])", ""},
      {2, "1,2", "", "Please enter three numbers between 0 and 255."},
      {2, "a,b,c", "", "Invalid RGB format. Example: 211,211,211"},
      {3, "10,20,30", R"([null,16,"Alpha Mono"] [null,[200,201,202],[10,20,30]])", ""},
      {3, "1,x,3", "", "Invalid RGB format. Example: 0,0,0"},
  };
  for (const Case& c : cases) {
    Player fresh;
    fresh.dialogs.choices = {c.option};
    fresh.dialogs.texts = {c.typed};
    update_font(fresh.state, fresh.dialogs, fresh.actions());
    if (c.expected_fonts.empty()) {
      EXPECT_EQ(fresh.dialogs.asked.back(), "warn|Invalid|" + c.warning) << c.typed;
      EXPECT_TRUE(fresh.events.empty()) << c.typed;
      EXPECT_EQ(fresh.fonts(), before) << c.typed;
    } else {
      EXPECT_EQ(fresh.events,
                (std::vector<std::string>{"apply " + c.expected_fonts, "save " + c.expected_fonts}))
          << c.typed;
    }
  }
}

// Each entry starts with what is in force now, so the player sees it and can type over it.
TEST_F(font_dialog, each_question_carries_its_own_caption_and_prompt_and_the_current_value) {
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {0, "text|Font Size|Enter font size (10–72):|16"},
      {1, "choice|Font Style|Choose a font:"},
      {2,
       "text|Foreground Color|Enter RGB values separated by commas (e.g., 211,211,211):|"
       "200,201,202"},
      {3, "text|Background Color|Enter RGB values separated by commas (e.g., 0,0,0):|1,2,3"},
  };
  for (const auto& [option, question] : expected) {
    Player fresh;
    fresh.dialogs.choices = {option, std::nullopt};
    update_font(fresh.state, fresh.dialogs, fresh.actions());
    ASSERT_EQ(fresh.dialogs.asked.size(), 2u) << option;
    EXPECT_EQ(fresh.dialogs.asked[1], question);
    EXPECT_TRUE(fresh.events.empty()) << "cancelling the second question changes nothing";
  }
}

TEST_F(font_dialog, names_the_face_the_system_draws_when_the_chosen_one_is_missing) {
  dialogs.substitutes = {{"Alpha Mono", "DejaVu Sans Mono"}};
  update_font(state, dialogs, actions());
  EXPECT_EQ(dialogs.offered[0][1],
            "Set Font Style - Current: DejaVu Sans Mono (Alpha Mono is not installed)");
  // Only the letter case differs: the system has the face itself.
  Player other;
  other.dialogs.substitutes = {{"Alpha Mono", "alpha mono"}};
  update_font(other.state, other.dialogs, other.actions());
  EXPECT_EQ(other.dialogs.offered[0][1], "Set Font Style - Current: Alpha Mono");
}

TEST_F(font_dialog, the_face_is_chosen_from_the_systems_list_in_its_order) {
  dialogs.choices = {1, 2};
  update_font(state, dialogs, actions());
  EXPECT_EQ(dialogs.offered[1], dialogs.faces);
  EXPECT_EQ(state.settings["font_info"], json::array({nullptr, 16, "Mid Serif"}));
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(font_dialog, an_unusable_stored_font_is_shown_and_replaced_as_the_defaults) {
  state.settings["font_info"] = json::array({nullptr, "huge", 7});
  state.settings["ground_info"] = "red";
  dialogs.choices = {0, 2};
  dialogs.texts = {"18", "9,9,9"};
  update_font(state, dialogs, actions());
  EXPECT_EQ(dialogs.offered[0][0], "Change Font Size - Current: 14");
  EXPECT_EQ(dialogs.offered[0][1], "Set Font Style - Current: Consolas");
  EXPECT_EQ(state.settings["font_info"], json::array({nullptr, 18, "Consolas"}));

  update_font(state, dialogs, actions());
  EXPECT_EQ(state.settings["ground_info"], json::array({nullptr, {9, 9, 9}, {0, 0, 0}}));
}

}  // namespace
}  // namespace quorinth
