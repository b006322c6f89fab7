// A player's session named with accents, CJK and an emoji: its file, its restart marker, its
// day logs and their search all live under that name, and the name comes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "core/logs/log_search.h"
#include "core/logs/session_logger.h"
#include "core/storage/session_file.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

const std::string NAME = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB2";

std::chrono::system_clock::time_point noon(int year, int month, int day) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = 12;
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

TEST(unicode_session_name, is_saved_listed_reopened_restarted_logged_and_searched) {
  testing::TempDir dir;
  testing::use_as_app_dir(dir.path());
  testing::MemoryCredentialStore store;
  ASSERT_TRUE(is_valid_session_name(NAME));

  ClientState state;
  state.session = NAME;
  state.session_name = NAME;
  state.host_name = "moo.test";
  state.tls_port = 7443;
  save_session(state, store);
  EXPECT_TRUE(fs::exists(dir.path() / "sessions" / path_from_utf8(NAME + ".json")));
  EXPECT_EQ(get_sessions(), std::vector<std::string>{NAME});
  EXPECT_TRUE(session_exists(NAME));

  ClientState back;
  back.session = get_sessions().at(0);
  load_session(back, store);
  EXPECT_EQ(back.session_name, NAME);
  EXPECT_EQ(back.host_name, "moo.test");
  EXPECT_EQ(back.tls_port, 7443);

  save_last_session(NAME);
  EXPECT_EQ(find_last_session(), NAME);
  delete_last_session_marker(NAME);
  EXPECT_EQ(find_last_session(), std::nullopt);

  {
    Logger logger(NAME, {[] { return noon(2024, 3, 7); }, [] { return false; }});
    ASSERT_TRUE(logger.log(std::vector<std::string>{"the dice roll " + NAME}));
    ASSERT_TRUE(logger.close());
  }
  const fs::path day = log_file_path(app_dir(), NAME, 2024, 3, 7);
  EXPECT_EQ(day, dir.path() / "logs" / path_from_utf8(NAME) / "2024" / "March" / "7.txt");
  EXPECT_EQ(testing::read_file(day).substr(0, 14), "the dice roll ");

  std::vector<std::string> errors;
  const auto found = search_logs(dir.path() / "logs" / path_from_utf8(NAME), "DICE",
                                 [&](const std::string& error) { errors.push_back(error); });
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(found.count(), 1u);
  EXPECT_EQ(found.ordered_days(), std::vector<std::string>{"March 7, 2024"});
  EXPECT_EQ(found.days.at("March 7, 2024").entries(),
            std::vector<std::string>{"the dice roll " + NAME + " - Unknown time"});

  delete_session(NAME, store);
  EXPECT_TRUE(get_sessions().empty());
}

}  // namespace
}  // namespace quorinth
