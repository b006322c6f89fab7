#include "core/storage/session_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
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

  TempDir dir_;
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
  save_session(state);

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
  EXPECT_EQ(state.auto_login_string, "connect me secret");

  ClientState loaded;
  loaded.session = "Main";
  loaded.auto_login_string = "stale";
  load_session(loaded);
  EXPECT_EQ(loaded.session_name, state.session_name);
  EXPECT_EQ(loaded.game_name, "Quorinth");
  EXPECT_TRUE(loaded.auto_login);
  EXPECT_EQ(loaded.auto_login_string, "");
  EXPECT_EQ(loaded.host_name, "moo.test");
  EXPECT_EQ(loaded.default_port, 7777);
  EXPECT_EQ(loaded.tls_port, 7443);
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
    load_session(state);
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
  ClientState state;
  state.session = "Main";
  load_session(state);
  save_session(state);
  const auto saved = ordered_json::parse(read_file(file("Main")));
  ordered_json want = {{"host_name", "h.test"}};
  for (const auto& item : DEFAULT_SESSION.items()) {
    if (item.key() != "host_name") want[item.key()] = item.value();
  }
  EXPECT_EQ(saved.dump(), want.dump());
}

TEST_F(session_files, saving_listed_keys_touches_only_those) {
  write_file(file("Main"), R"({"auto_login": false, "host_name": "keep.test"})");
  ClientState state;
  state.session = "Main";
  state.auto_login = true;
  state.host_name = "changed.test";
  save_session(state, {"auto_login"});
  EXPECT_EQ(ordered_json::parse(read_file(file("Main"))).dump(),
            R"({"auto_login":true,"host_name":"keep.test"})");
}

TEST_F(session_files, failed_save_goes_to_the_error_log) {
  std::filesystem::create_directories(file("Busy") / "inside");
  ClientState state;
  state.session = "Busy";
  save_session(state);
  const auto log = read_file(dir_ / "errors.txt");
  EXPECT_NE(log.find("\nError saving session: "), std::string::npos);
  EXPECT_NE(log.find("\nsave_session\n"), std::string::npos);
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
