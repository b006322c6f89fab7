#include "core/commands/auto_login.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/storage/json_file.h"
#include "core/storage/session_file.h"
#include "fake_host.h"

namespace quorinth {
namespace {

// Answers the dialogs from a script and records the message boxes.
struct ScriptedDialogs : AutoLoginDialogs {
  std::optional<std::size_t> choice;
  std::optional<std::string> entered;
  std::vector<std::string> titles;
  std::vector<std::pair<std::string, std::string>> boxes;

  std::optional<std::size_t> choose(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& choices) override {
    titles.push_back(title + " / " + message + " / " + std::to_string(choices.size()));
    return choice;
  }
  std::optional<std::string> enter_text(const std::string& title, const std::string& message,
                                        const std::string& hint,
                                        const std::string& error_text) override {
    titles.push_back(title + " / " + message + " / " + hint + " / " + error_text);
    return entered;
  }
  void message_box(const std::string& message, const std::string& title) override {
    boxes.emplace_back(title, message);
  }
};

struct AutoLogin : ::testing::Test {
  testing::RecordingHost host;
  ScriptedDialogs dialogs;
  void SetUp() override { host.state().session = "home"; }
  std::vector<std::pair<std::string, int>> said_after_prompt() const {
    return {host.said.begin() + 1, host.said.end()};
  }
};

TEST_F(AutoLogin, adds_a_trimmed_command_and_saves_the_session_key) {
  dialogs.choice = 0;
  dialogs.entered = "  connect Ash secret 1 ";
  handle_auto_login(host, dialogs);
  EXPECT_EQ(host.said.front(), std::make_pair(std::string("Please choose an option."), 1));
  EXPECT_EQ(dialogs.titles,
            (std::vector<std::string>{"Auto Login Manager / Select an option: / 4",
                                      "Add Or Edit Command / Enter Login Command: / Example: "
                                      "connect YourUsername YourPassword 1 / Cannot be empty"}));
  EXPECT_EQ(host.state().auto_login_string, "connect Ash secret 1");
  EXPECT_EQ(host.events.back(), "save session auto_login_string");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].first, "Success");
  EXPECT_EQ(dialogs.boxes[0].second.find("secret"), std::string::npos);
  EXPECT_TRUE(said_after_prompt().empty());
  // The secret never reaches the session file.
  EXPECT_EQ(read_json_object(session_path("home")).object["auto_login_string"], "");
}

TEST_F(AutoLogin, view_speaks_the_command_only_and_remove_clears_it) {
  host.state().auto_login_string = "connect Ash secret 1";
  dialogs.choice = 2;
  handle_auto_login(host, dialogs);
  EXPECT_EQ(said_after_prompt(), (std::vector<std::pair<std::string, int>>{
                                     {"Auto login command: 'connect Ash secret 1'", 0}}));

  dialogs.choice = 1;
  handle_auto_login(host, dialogs);
  EXPECT_EQ(host.state().auto_login_string, "");
  EXPECT_EQ(dialogs.boxes.back(),
            std::make_pair(std::string("Removed"), std::string("Removed auto login command.")));
  EXPECT_EQ(host.events.back(), "save session auto_login_string");
}

TEST_F(AutoLogin, without_a_command_view_and_remove_show_info_and_say_nothing) {
  for (std::size_t choice : {1u, 2u}) {
    dialogs.choice = choice;
    handle_auto_login(host, dialogs);
  }
  EXPECT_EQ(dialogs.boxes, (std::vector<std::pair<std::string, std::string>>{
                               {"Info", "No auto login command to remove."},
                               {"Info", "No auto login command set."}}));
  EXPECT_EQ(host.said.size(), 2u);  // the two prompts only
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "save session auto_login_string"),
            0);
}

TEST_F(AutoLogin, exit_cancel_and_a_cancelled_entry_change_nothing) {
  host.state().auto_login_string = "keep me";
  dialogs.choice = 3;
  handle_auto_login(host, dialogs);
  EXPECT_EQ(host.said.back(), std::make_pair(std::string("Exiting."), 0));

  dialogs.choice.reset();
  handle_auto_login(host, dialogs);
  dialogs.choice = 0;
  dialogs.entered.reset();
  handle_auto_login(host, dialogs);
  dialogs.entered = "   ";
  handle_auto_login(host, dialogs);
  EXPECT_EQ(host.state().auto_login_string, "keep me");
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace quorinth
