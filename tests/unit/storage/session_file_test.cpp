#include "core/storage/session_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "memory_credential_store.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
using testing::MemoryCredentialStore;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class session_files : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_as_app_dir(dir_.path());
    ASSERT_TRUE(verify_session_folder());
  }
  std::filesystem::path file(const char* session) const {
    return dir_ / "sessions" / (std::string(session) + ".json");
  }

  ClientState loaded(const char* session) {
    ClientState state;
    state.session = session;
    load_session(state, store_);
    return state;
  }
  std::string log_text() const {
    return std::filesystem::exists(dir_ / "errors.txt") ? read_file(dir_ / "errors.txt") : "";
  }

  TempDir dir_;
  MemoryCredentialStore store_;
};

TEST_F(session_files, round_trip_keeps_foreign_members_and_never_writes_the_login_line) {
  write_file(file("Main"), R"({"note": "mine", "host_name": "old.test"})");
  ClientState state;
  state.session = "Main";
  state.session_name = "Caf\xC3\xA9";
  state.game_name = "Quorinth";
  state.auto_login = true;
  state.auto_login_string = "connect me secret";
  state.host_name = "moo.test";
  state.default_port = 7777;
  state.tls_port = 7443;
  save_session(state, store_);

  EXPECT_EQ(read_file(file("Main")), R"({
    "note": "mine",
    "host_name": "moo.test",
    "session_name": "Caf\u00e9",
    "game_name": "Quorinth",
    "auto_login": true,
    "auto_login_string": "",
    "default_port": 7777,
    "tls_port": 7443
})");
  EXPECT_EQ(store_.entries, (std::map<std::string, std::string>{{"Main", "connect me secret"}}));

  const ClientState back = loaded("Main");
  EXPECT_EQ(back.session_name, state.session_name);
  EXPECT_EQ(back.game_name, "Quorinth");
  EXPECT_TRUE(back.auto_login);
  EXPECT_EQ(back.auto_login_string, "connect me secret");
  EXPECT_EQ(back.host_name, "moo.test");
  EXPECT_EQ(back.default_port, 7777);
  EXPECT_EQ(back.tls_port, 7443);
  EXPECT_EQ(load_session_values("Main", store_, {"tls_port", "auto_login_string", "nonsense"}),
            (std::vector<ordered_json>{7443, "connect me secret", nullptr}));
  EXPECT_EQ(load_session_values("Main", store_).size(), 7u);
}

TEST_F(session_files, missing_keys_and_wrong_types_take_defaults) {
  const char* texts[] = {
      nullptr,  // no file at all
      R"({"host_name": "h.test"})",
      R"({"session_name": 5, "game_name": null, "auto_login": 1, "auto_login_string": ["x"],
          "host_name": "h.test", "default_port": "23", "tls_port": 1e10})",
      R"({"default_port": 99999999999, "tls_port": -5000000000})",
      "[]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text ? text : "no file");
    std::filesystem::remove(file("S"));
    if (text) write_file(file("S"), text);
    ClientState state;
    state.session = "S";
    state.session_name = state.game_name = state.auto_login_string = "before";
    state.auto_login = true;
    state.default_port = state.tls_port = 1;
    ::testing::internal::CaptureStdout();
    load_session(state, store_);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.session_name, "");
    EXPECT_EQ(state.game_name, "");
    EXPECT_FALSE(state.auto_login);
    EXPECT_EQ(state.auto_login_string, "");
    EXPECT_EQ(state.host_name,
              text && std::string(text).find("h.test") != std::string::npos ? "h.test" : "");
    EXPECT_EQ(state.default_port, 0);
    EXPECT_EQ(state.tls_port, 0);
  }
}

TEST_F(session_files, a_file_with_only_a_host_holds_all_seven_keys_after_the_start_up_save) {
  write_file(file("Main"), R"({"host_name": "h.test"})");
  save_session(loaded("Main"), store_);
  const auto saved = ordered_json::parse(read_file(file("Main")));
  ordered_json want = {{"host_name", "h.test"}};
  for (const auto& item : DEFAULT_SESSION.items()) {
    if (item.key() != "host_name") want[item.key()] = item.value();
  }
  EXPECT_EQ(saved.dump(), want.dump());
}

TEST_F(session_files, the_host_seen_over_verified_tls_is_kept_beside_the_seven_keys) {
  write_file(file("Main"), R"({"host_name": "Moo.Test", "later_member": [1, 2]})");
  ClientState state = loaded("Main");
  EXPECT_EQ(state.verified_tls_host, "");
  EXPECT_FALSE(requires_tls(state));
  // The start-up save writes the seven keys only: a session never seen over TLS keeps no trace.
  save_session(state, store_);
  EXPECT_FALSE(ordered_json::parse(read_file(file("Main"))).contains(VERIFIED_TLS_HOST_KEY));

  state.verified_tls_host = "moo.test";
  save_session(state, store_, {std::string(VERIFIED_TLS_HOST_KEY)});
  // Every later save, of all keys or some, keeps it, and members this client does not know.
  save_session(state, store_);
  save_session(state, store_, {"auto_login"});
  const auto saved = ordered_json::parse(read_file(file("Main")));
  EXPECT_EQ(saved[VERIFIED_TLS_HOST_KEY], "moo.test");
  EXPECT_EQ(saved["later_member"], ordered_json::parse("[1, 2]"));
  ClientState back = loaded("Main");
  EXPECT_EQ(back.verified_tls_host, "moo.test");
  // Host names compare without regard to letter case; another host is not covered.
  EXPECT_TRUE(requires_tls(back));
  back.host_name = "other.test";
  EXPECT_FALSE(requires_tls(back));

  write_file(file("Main"), R"({"host_name": "moo.test", "verified_tls_host": 5})");
  EXPECT_EQ(loaded("Main").verified_tls_host, "");
}

TEST_F(session_files, saving_listed_keys_touches_only_those) {
  write_file(file("Main"), R"({"auto_login": false, "host_name": "keep.test"})");
  ClientState state;
  state.session = "Main";
  state.auto_login = true;
  state.host_name = "changed.test";
  save_session(state, store_, {"auto_login"});
  EXPECT_EQ(ordered_json::parse(read_file(file("Main"))).dump(),
            R"({"auto_login":true,"host_name":"keep.test"})");
}

TEST_F(session_files, failed_save_goes_to_the_error_log) {
  std::filesystem::create_directories(file("Busy") / "inside");
  ClientState state;
  state.session = "Busy";
  save_session(state, store_);
  const auto log = read_file(dir_ / "errors.txt");
  EXPECT_NE(log.find("\nError saving session: "), std::string::npos);
  EXPECT_NE(log.find("\nsave_session\n"), std::string::npos);
}

TEST_F(session_files, a_login_line_left_in_the_file_is_used_then_moved_to_the_store_by_any_save) {
  write_file(file("Main"), R"({"auto_login_string": "connect old pw", "auto_login": false})");
  ClientState state = loaded("Main");
  EXPECT_EQ(state.auto_login_string, "connect old pw");

  state.auto_login = true;
  save_session(state, store_, {"auto_login"});
  EXPECT_EQ(store_.entries["Main"], "connect old pw");
  EXPECT_EQ(ordered_json::parse(read_file(file("Main"))).dump(),
            R"({"auto_login_string":"","auto_login":true})");
  EXPECT_EQ(loaded("Main").auto_login_string, "connect old pw");

  // Once the store holds an entry, it wins over anything found in the file.
  write_file(file("Main"), R"({"auto_login_string": "stale"})");
  EXPECT_EQ(loaded("Main").auto_login_string, "connect old pw");
}

TEST_F(session_files, an_empty_line_removes_the_entry_unless_the_store_could_not_be_read) {
  store_.entries["Main"] = "connect me pw";
  store_.reachable = false;
  ClientState unknown = loaded("Main");
  EXPECT_TRUE(unknown.login_line_unknown);
  store_.reachable = true;
  save_session(unknown, store_);
  EXPECT_EQ(store_.entries["Main"], "connect me pw");

  ClientState cleared = loaded("Main");
  EXPECT_FALSE(cleared.login_line_unknown);
  cleared.auto_login_string.clear();
  save_session(cleared, store_);
  EXPECT_TRUE(store_.entries.empty());
}

TEST_F(session_files, an_unreachable_store_keeps_the_line_out_of_the_file_and_the_log) {
  store_.reachable = false;
  write_file(file("Old"), R"({"auto_login_string": "connect old pw"})");
  ClientState old_line = loaded("Old");
  EXPECT_EQ(old_line.auto_login_string, "connect old pw");
  save_session(old_line, store_);
  // The store could not take it, so the only copy the player has stays where it was.
  EXPECT_EQ(ordered_json::parse(read_file(file("Old")))["auto_login_string"], "connect old pw");

  ClientState fresh;
  fresh.session = "New";
  fresh.auto_login_string = "connect new pw";
  save_session(fresh, store_);
  EXPECT_EQ(ordered_json::parse(read_file(file("New")))["auto_login_string"], "");
  EXPECT_EQ(fresh.auto_login_string, "connect new pw");

  const std::string log = log_text();
  EXPECT_NE(log.find("Error reading the log-in line from the credential store: store unreachable"),
            std::string::npos);
  EXPECT_NE(log.find("Error saving the log-in line to the credential store: store unreachable"),
            std::string::npos);
  EXPECT_EQ(log.find(" pw"), std::string::npos);
}

TEST_F(session_files, deleting_a_session_removes_its_file_and_entry_but_not_its_marker_or_logs) {
  write_file(file("Main"), "{}");
  std::filesystem::create_directories(dir_ / "logs" / "Main");
  write_file(dir_ / "logs" / "Main" / "day.txt", "kept");
  save_last_session("Main");
  store_.entries = {{"Main", "a"}, {"Other", "b"}};
  delete_session("Main", store_);
  EXPECT_FALSE(std::filesystem::exists(file("Main")));
  EXPECT_EQ(store_.entries, (std::map<std::string, std::string>{{"Other", "b"}}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "logs" / "Main" / "day.txt"));
  EXPECT_EQ(find_last_session(), "Main");
}

TEST_F(session_files, names_that_would_leave_the_sessions_folder_are_refused) {
  for (const char* name : {"", "../settings", "a/b", "/abs"}) {
    EXPECT_FALSE(is_valid_session_name(name)) << name;
  }
  for (const char* name : {"Main", "My Game", "..", "Caf\xC3\xA9"}) {
    EXPECT_TRUE(is_valid_session_name(name)) << name;
  }
  ClientState state;
  state.session = "../settings";
  save_session(state, store_);
  delete_session("../settings", store_);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
  EXPECT_NE(log_text().find("invalid session name"), std::string::npos);
}

TEST_F(session_files, a_session_exists_only_by_its_own_file_in_the_folder) {
  write_file(file("Main"), "{}");
  write_file(dir_ / "settings.json", "{}");
  std::filesystem::create_directories(dir_ / "sessions" / "Folder.json");
  EXPECT_TRUE(session_exists("Main"));
  EXPECT_TRUE(session_exists("Folder"));  // a file cannot be written there either
  for (const char* name : {"Other", "Main.json", "../settings", ""}) {
    EXPECT_FALSE(session_exists(name)) << name;
  }
}

TEST_F(session_files, sessions_are_the_json_files_of_the_folder) {
  write_file(file("Main"), "{}");
  write_file(file("Exit"), "{}");
  write_file(dir_ / "sessions" / "notes.txt", "");
  auto sessions = get_sessions();
  std::sort(sessions.begin(), sessions.end());
  EXPECT_EQ(sessions, (std::vector<std::string>{"Exit", "Main"}));
}

TEST_F(session_files, restart_marker_is_found_kept_on_resave_and_deleted) {
  EXPECT_EQ(find_last_session(), std::nullopt);
  write_file(dir_ / "last_session_.txt", "");
  write_file(dir_ / "last_session_Main.json", "");
  EXPECT_EQ(find_last_session(), std::nullopt);

  save_last_session("My Game");
  write_file(dir_ / "last_session_My Game.txt", "kept");
  save_last_session("My Game");
  EXPECT_EQ(read_file(dir_ / "last_session_My Game.txt"), "kept");
  EXPECT_EQ(find_last_session(), "My Game");

  delete_last_session_marker("My Game");
  delete_last_session_marker("My Game");
  EXPECT_EQ(find_last_session(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "errors.txt"));
}

}  // namespace
}  // namespace quorinth
