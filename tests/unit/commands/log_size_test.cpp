#include "core/commands/log_size.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(format_size, divides_by_1024_through_the_units_up_to_exabytes) {
  const std::pair<std::uintmax_t, const char*> cases[] = {
      {0, "0.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048576, "1.00 MB"},
      {1099511627776ULL * 3, "3.00 TB"},
      {1125899906842624ULL * 1023, "1023.00 PB"},
      {1152921504606846976ULL * 2, "2.00 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(log_walk_workers, is_four_per_processor_up_to_thirty_two) {
  EXPECT_EQ(log_walk_workers(0), 4u);
  EXPECT_EQ(log_walk_workers(2), 8u);
  EXPECT_EQ(log_walk_workers(64), 32u);
}

TEST(get_logs_size, sums_every_level_and_leaves_links_alone) {
  TempDir app;
  const auto session = app / "logs" / "home";
  fs::create_directories(session / "2026" / "March");
  fs::create_directories(session / "2026" / "April" / "deep" / "deeper");
  write_file(session / "2026" / "March" / "1.txt", std::string(600, 'a'));
  write_file(session / "2026" / "April" / "2.txt", std::string(300, 'b'));
  write_file(session / "2026" / "April" / "deep" / "deeper" / "x.txt", std::string(124, 'c'));
  for (unsigned workers : {1u, 3u, 32u}) {
    EXPECT_EQ(folder_size(session, workers), 1024u) << workers;
  }
  EXPECT_EQ(get_logs_size(app.path(), "home"), "1.00 KB");

  // Links to a file or to a folder elsewhere neither count nor lead anywhere.
  TempDir elsewhere;
  write_file(elsewhere / "big.txt", std::string(5000, 'z'));
  fs::create_symlink(elsewhere / "big.txt", session / "link.txt");
  fs::create_directory_symlink(elsewhere.path(), session / "2026" / "linked");
  EXPECT_EQ(get_logs_size(app.path(), "home"), "1.00 KB");

  EXPECT_EQ(get_logs_size(app.path(), "nobody"), "0.00 B");
  // Only a plain folder name reaches a folder: these would climb out of or sum across sessions.
  fs::create_directories(app / "logs" / "other");
  write_file(app / "logs" / "other" / "a.txt", "12345");
  for (const char* name : {"", ".", "..", "../logs", "home/../other"}) {
    EXPECT_EQ(get_logs_size(app.path(), name), "0.00 B") << name;
  }
}

TEST(AnnounceLogsSize, announces_the_size_of_the_running_sessions_folder) {
  testing::RecordingHost host;
  host.state().session = "home";
  fs::create_directories(host.dir / "logs" / "home");
  write_file(host.dir / "logs" / "home" / "1.txt", std::string(1536, 'x'));
  AnnounceLogsSize(host);
  EXPECT_EQ(host.said.back(), std::make_pair(std::string("1.50 KB"), 1));
}

}  // namespace
}  // namespace quorinth
