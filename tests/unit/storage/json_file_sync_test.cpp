/*
 * Proves the order of flushes in an atomic write: first the temporary file with its full text,
 * then the folder that holds the renamed entry. It relies on the recorded fsync calls, which are
 * drained before the write and read once after it.
 */
#include "core/storage/json_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fsync_recorder.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(json_document, a_replaced_file_reaches_the_disk_before_its_name_does) {
  TempDir dir;
  const auto target = dir / "settings.json";
  write_file(target, R"({"old": true})");
  // Drops records left by earlier steps, so the two counted below belong to this write.
  testing::take_sync_records();

  std::string error;
  ASSERT_TRUE(write_json_atomically(target, ordered_json{{"new", 1}}, error)) << error;

  const std::string written = read_file(target);
  const auto synced = testing::take_sync_records();
  // Recorded paths come from resolved descriptor links, so a symbolic link in the temporary path
  // would otherwise break the comparison.
  const auto folder = std::filesystem::canonical(dir.path());
  ASSERT_EQ(synced.size(), 2u);
  // The whole new text was flushed under the temporary name, then the folder with the rename.
  EXPECT_TRUE(synced[0].path.starts_with((folder / "settings.json.").string())) << synced[0].path;
  EXPECT_TRUE(synced[0].path.ends_with(".tmp")) << synced[0].path;
  EXPECT_FALSE(synced[0].folder);
  EXPECT_EQ(synced[0].size, written.size());
  EXPECT_EQ(synced[1].path, folder.string());
  EXPECT_TRUE(synced[1].folder);
}

}  // namespace
}  // namespace quorinth
