#include "core/storage/session_actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "core/storage/session_file.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Answers each kind of question from its own queue and writes down everything it was asked.
// An unexpected question fails the test and answers Cancel, so a wrong loop cannot run away.
class ScriptedDialogs final : public SessionDialogs {
 public:
  std::optional<std::size_t> choose(const std::vector<std::string>& options,
                                    const std::string& prompt_line) override {
    std::string line = "menu " + prompt_line;
    for (const auto& option : options) line += " | " + option;
    asked.push_back(line);
    return next(menu_answers);
  }
  bool collect_new_session(ClientState& state) override {
    asked.push_back("connection dialog");
    auto answer = next(new_sessions);
    if (!answer) return false;
    state.session = state.session_name = answer->session_name;
    state.game_name = answer->game_name;
    state.host_name = answer->host_name;
    state.default_port = answer->default_port;
    state.tls_port = answer->tls_port;
    state.auto_login = answer->auto_login;
    state.auto_login_string = answer->auto_login_string;
    return true;
  }
  std::optional<std::size_t> single_choice(const std::string& message, const std::string& caption,
                                           const std::vector<std::string>& options) override {
    std::string line = "choice " + caption + ": " + message;
    for (const auto& option : options) line += " | " + option;
    asked.push_back(line);
    return next(choice_answers);
  }
  bool confirm(const std::string& message, const std::string& caption) override {
    asked.push_back("confirm " + caption + " " + message);
    return next(confirm_answers).value_or(false);
  }
  void message(const std::string& message, const std::string& caption, Icon) override {
    asked.push_back("message " + caption + " " + message);
  }
  std::optional<std::string> ask_text(const std::string& message,
                                      const std::string& caption) override {
    asked.push_back("text " + caption + ": " + message);
    return next(text_answers);
  }
  void announce(const std::string& text) override { asked.push_back("say " + text); }

  std::deque<std::optional<std::size_t>> menu_answers;
  std::deque<std::optional<ClientState>> new_sessions;
  std::deque<std::optional<std::size_t>> choice_answers;
  std::deque<std::optional<bool>> confirm_answers;
  std::deque<std::optional<std::string>> text_answers;
  std::vector<std::string> asked;

 private:
  template <class T>
  T next(std::deque<T>& answers) {
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << asked.back();
      return T{};
    }
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

class session_actions : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_as_app_dir(dir_.path());
    ASSERT_TRUE(verify_session_folder());
  }
  void TearDown() override {
    EXPECT_TRUE(dialogs_.menu_answers.empty() && dialogs_.choice_answers.empty() &&
                dialogs_.text_answers.empty() && dialogs_.confirm_answers.empty() &&
                dialogs_.new_sessions.empty())
        << "the flow ended before every scripted answer was used";
  }
  SessionContext context() { return {state_, store_, dialogs_}; }
  std::filesystem::path file(const std::string& session) const {
    return dir_ / "sessions" / (session + ".json");
  }
  ordered_json saved(const std::string& session) const {
    return ordered_json::parse(read_file(file(session)));
  }

  TempDir dir_;
  ClientState state_;
  testing::MemoryCredentialStore store_;
  ScriptedDialogs dialogs_;
};

TEST_F(session_actions, menu_lists_sessions_before_the_fixed_entries_and_chooses_by_position) {
  // A session called "Exit" sits at its own position; the fixed entry comes after it.
  write_file(file("Exit"), "{}");
  const auto sessions = get_sessions();
  ASSERT_EQ(sessions, std::vector<std::string>{"Exit"});

  dialogs_.menu_answers = {0};
  EXPECT_TRUE(sessions_menu(context()));
  EXPECT_EQ(state_.session, "Exit");
  EXPECT_EQ(dialogs_.asked,
            std::vector<std::string>{"menu Make a selection: | Exit | Add A New Session | Remove A "
                                     "Session | Exit"});

  const std::optional<std::size_t> exit_entry = 3, cancelled;
  for (const auto& leave : {exit_entry, cancelled}) {
    state_.session.clear();
    dialogs_.menu_answers = {leave};
    EXPECT_FALSE(sessions_menu(context()));
    EXPECT_EQ(state_.session, "");
  }
}

TEST_F(session_actions, a_restart_marker_chooses_without_asking_and_is_used_up) {
  save_last_session("Gone");  // its file was deleted; the session still opens, with defaults
  EXPECT_TRUE(sessions_menu(context()));
  EXPECT_EQ(state_.session, "Gone");
  EXPECT_TRUE(dialogs_.asked.empty());
  EXPECT_EQ(find_last_session(), std::nullopt);
}

TEST_F(session_actions, adding_a_session_writes_its_file_and_returns_to_the_menu) {
  ClientState details;
  details.session_name = "Home";
  details.game_name = "Quorinth";
  details.host_name = "moo.test";
  details.default_port = 7979;
  details.tls_port = 7799;
  details.auto_login = true;
  details.auto_login_string = "connect me pw";
  dialogs_.menu_answers = {0, 0, 0};  // add (cancelled), add, then the new session
  dialogs_.new_sessions = {std::nullopt, details};
  EXPECT_TRUE(sessions_menu(context()));

  EXPECT_EQ(state_.session, "Home");
  EXPECT_EQ(dialogs_.asked[4],
            "menu Make a selection: | Home | Add A New Session | Remove A Session | Exit");
  EXPECT_EQ(
      saved("Home").dump(),
      R"({"session_name":"Home","game_name":"Quorinth","auto_login":true,)"
      R"("auto_login_string":"","host_name":"moo.test","default_port":7979,"tls_port":7799})");
  EXPECT_EQ(store_.entries["Home"], "connect me pw");
}

TEST_F(session_actions, removing_asks_which_and_confirms_before_deleting_file_and_entry) {
  dialogs_.menu_answers = {1, std::nullopt};
  EXPECT_FALSE(sessions_menu(context()));
  EXPECT_EQ(dialogs_.asked[1], "message Error: No sessions to remove!");
  EXPECT_EQ(dialogs_.asked.size(), 3u);

  write_file(file("Main"), "{}");
  store_.entries["Main"] = "connect me pw";
  struct Case {
    std::optional<std::size_t> which;
    std::optional<bool> yes;
    bool deleted;
  };
  for (const Case& c :
       {Case{std::nullopt, {}, false}, Case{0, false, false}, Case{0, true, true}}) {
    dialogs_.asked.clear();
    dialogs_.menu_answers = {2, std::nullopt};
    dialogs_.choice_answers = {c.which};
    if (c.yes) dialogs_.confirm_answers = {c.yes};
    EXPECT_FALSE(sessions_menu(context()));
    EXPECT_EQ(dialogs_.asked[1], "choice Session Handler: Select a session to delete: | Main");
    if (c.yes) {
      EXPECT_EQ(dialogs_.asked[2], "confirm Confirm: Delete this session? (Main)?");
    }
    EXPECT_EQ(!std::filesystem::exists(file("Main")), c.deleted);
    EXPECT_EQ(store_.entries.empty(), c.deleted);
  }
}

TEST_F(session_actions, rename_insists_on_a_name_and_saves_only_that_key) {
  write_file(file("Main"), R"({"session_name": "Old", "host_name": "on.disk"})");
  state_.session = "Main";
  state_.host_name = "in.memory";

  dialogs_.text_answers = {std::nullopt};
  EXPECT_FALSE(set_session_name(context()));

  dialogs_.asked.clear();
  dialogs_.text_answers = {"   ", "  New Name "};
  EXPECT_TRUE(set_session_name(context()));
  EXPECT_EQ(state_.session_name, "New Name");
  EXPECT_EQ(dialogs_.asked, (std::vector<std::string>{
                                "text Save Session: Enter session name:",
                                "message Warning Session name cannot be empty.",
                                "text Save Session: Enter session name:",
                                "message Success: Your session name is now New Name.",
                            }));
  EXPECT_EQ(saved("Main").dump(), R"({"session_name":"New Name","host_name":"on.disk"})");
}

TEST_F(session_actions, server_details_edits_return_to_the_dialog_until_exit) {
  state_.session = "Main";
  // host, non-TLS port cancelled, non-TLS port with letters, non-TLS port, TLS port, view, exit
  dialogs_.choice_answers = {0, 1, 1, 1, 2, 3, 4};
  dialogs_.text_answers = {"  moo.test ", std::nullopt, "12ab", " 7000 ", "-1"};
  handle_connection_info(context());

  const std::string menu =
      "choice Manage server details: Select an option: | Change host name | Change non-tls port "
      "| Change tls port | View data | Exit";
  EXPECT_EQ(dialogs_.asked, (std::vector<std::string>{
                                menu,
                                "text Host name: Enter the hostname or IP address",
                                "message Success Added host 'moo.test'.",
                                menu,
                                "text Manage port: Enter non-TLS port (integer):",
                                menu,
                                "text Manage port: Enter non-TLS port (integer):",
                                "message Error Invalid number.",
                                menu,
                                "text Manage port: Enter non-TLS port (integer):",
                                "message Success: Added non-TLS port '7000'.",
                                menu,
                                "text Manage port: Enter TLS port (integer):",
                                "message Success: Added TLS port '-1'.",
                                menu,
                                "message Server Details: HOST 'moo.test' - Non-TLS port '7000' - "
                                "TLS port: '-1'",
                                menu,
                                "say Exiting.",
                            }));
  // Every accepted edit saves the whole session; the range check belongs to the other dialog.
  const auto file_now = saved("Main");
  EXPECT_EQ(file_now.size(), 7u);
  EXPECT_EQ(file_now["host_name"], "moo.test");
  EXPECT_EQ(file_now["default_port"], 7000);
  EXPECT_EQ(file_now["tls_port"], -1);

  dialogs_.asked.clear();
  dialogs_.choice_answers = {std::nullopt};
  handle_connection_info(context());
  EXPECT_EQ(dialogs_.asked, std::vector<std::string>{menu});
}

TEST_F(session_actions, server_details_offer_to_allow_plain_again_only_while_it_is_refused) {
  state_.session = "Main";
  state_.host_name = "moo.test";
  state_.verified_tls_host = "Moo.Test";
  save_session(state_, store_, {std::string(VERIFIED_TLS_HOST_KEY)});
  // Allow, declined; allow, confirmed; then the entry is gone and "Exit" moved up.
  dialogs_.choice_answers = {3, 3, 4};
  dialogs_.confirm_answers = {false, true};
  handle_connection_info(context());

  const std::string with_entry =
      "choice Manage server details: Select an option: | Change host name | Change non-tls port "
      "| Change tls port | Allow unencrypted connections | View data | Exit";
  const std::string without =
      "choice Manage server details: Select an option: | Change host name | Change non-tls port "
      "| Change tls port | View data | Exit";
  const std::string question =
      "confirm Allow unencrypted connections The server moo.test was reached with encryption "
      "before, so the client does not connect to it without. Allow connecting without encryption "
      "when its encrypted port fails? Everything sent then, the log-in line too, can be read on "
      "the way.";
  EXPECT_EQ(dialogs_.asked,
            (std::vector<std::string>{
                with_entry, question, with_entry, question,
                "message Success Connections to 'moo.test' may again fall back to the unencrypted "
                "port.",
                without, "say Exiting."}));
  EXPECT_EQ(state_.verified_tls_host, "");
  EXPECT_EQ(saved("Main")[VERIFIED_TLS_HOST_KEY], "");

  // A session whose host changed since is not refused either.
  state_.verified_tls_host = "old.test";
  dialogs_.asked.clear();
  dialogs_.choice_answers = {std::nullopt};
  handle_connection_info(context());
  EXPECT_EQ(dialogs_.asked, std::vector<std::string>{without});
}

TEST(ParseWholeNumber, takes_signed_digits_with_blanks_and_saturates) {
  const std::map<std::string, std::optional<long long>> cases = {
      {"42", 42},
      {" +7 ", 7},
      {"-3", -3},
      {"007", 7},
      {"99999999999999999999999", 9223372036854775807LL},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"1 2", std::nullopt},
      {"٣", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_whole_number(text), want) << text;
}

}  // namespace
}  // namespace quorinth
