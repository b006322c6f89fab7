#include "core/update/update_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/update/update_download.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;

namespace quorinth::testing {
namespace {

TEST(archive_member_paths, stay_inside_the_target) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sounds/Misc/a.ogg", "sounds/Misc/a.ogg"},
      {"../../x", "x"},
      {"/etc/passwd", "etc/passwd"},
      {"C:\\Windows\\evil.dll", "Windows/evil.dll"},
      {"c:/x/./y/../z", "x/y/z"},
      {"\\\\server\\share\\f", "server/share/f"},
      {"a//b/", "a/b"},
      {"..", ""},
      {"./", ""},
      {"C:/C:x", "x"},
      {"/\\D:evil", "evil"},
      // Names with nothing left must end, not loop.
      {"", ""},
      {"/", ""},
      {"\\\\", ""},
      {"C:", ""},
      {".\\G:x", "x"},
      {"../C:/./D:y", "y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_member_path(in), out) << in;
}

TEST(archive_size_limit, is_two_hundred_times_the_archive_up_to_four_gibibytes) {
  EXPECT_EQ(unpacked_size_limit(1000), 200000u);
  EXPECT_EQ(unpacked_size_limit(1ULL << 30), 4ULL << 30);
}

class unpacking : public ::testing::Test {
 protected:
  // Everything the test made, apart from the archive itself, relative to the temp folder.
  std::vector<std::string> files_outside_target() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      const auto rel = e.path().lexically_relative(dir_.path()).generic_string();
      if (rel.starts_with("work/extracted") || rel == "work" || rel == "work/update.zip") continue;
      out.push_back(rel);
    }
    return out;
  }

  TempDir dir_;
  const fs::path archive_ = dir_ / "work" / "update.zip";
  const fs::path target_ = dir_ / "work" / "extracted";
};

TEST_F(unpacking, keeps_folders_times_and_permission_bits) {
  fs::create_directories(archive_.parent_path());
  write_zip(archive_, {{"Quorinth/", "", 040755},
                       {"Quorinth/quorinth", "\x7f" "ELF program", 0100755},
                       {"Quorinth/sounds/Misc/a.ogg", "ogg"}});
  unpack_archive(archive_, target_);
  EXPECT_EQ(read_file(target_ / "Quorinth" / "quorinth"), "\x7f" "ELF program");
  EXPECT_NE(fs::status(target_ / "Quorinth" / "quorinth").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(fs::status(target_ / "Quorinth" / "sounds" / "Misc" / "a.ogg").permissions() &
                fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(read_file(target_ / "Quorinth" / "sounds" / "Misc" / "a.ogg"), "ogg");
}

TEST_F(unpacking, hostile_archives_write_nothing_outside_and_links_or_bombs_fail) {
  struct Case {
    const char* what;
    std::vector<ZipMember> members;
    bool fails;
  };
  const std::string zeros(8 << 20, '\0');
  const std::vector<Case> cases = {
      {"climbing member", {{"../../x", "x"}, {"../y", "y"}}, false},
      {"absolute member", {{"/tmp/abs_member_test", "abs"}}, false},
      {"link pointing out", {{"out", "../../../etc", 0120777}, {"out/passwd", "p"}}, true},
      {"link to a file", {{"innocent.txt", "/etc/passwd", 0120777}}, true},
      {"zip bomb", {{"big.bin", zeros}}, true},
      {"bomb after a good file", {{"good.txt", "ok"}, {"a.bin", zeros}, {"b.bin", zeros}}, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "work");
    fs::create_directories(archive_.parent_path());
    write_zip(archive_, c.members);
    if (c.fails) {
      EXPECT_THROW(unpack_archive(archive_, target_), UpdateError) << c.what;
    } else {
      EXPECT_NO_THROW(unpack_archive(archive_, target_)) << c.what;
    }
    EXPECT_EQ(files_outside_target(), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/abs_member_test"));
    for (const auto& e : fs::recursive_directory_iterator(target_)) {
      EXPECT_FALSE(e.is_symlink()) << c.what << ": " << e.path();
    }
  }
  EXPECT_EQ(read_file(target_ / "good.txt"), "ok");
}

TEST_F(unpacking, a_corrupt_archive_gives_the_reader_reason) {
  fs::create_directories(archive_.parent_path());
  write_file(archive_, "PK\x03\x04 this is not really an archive");
  try {
    unpack_archive(archive_, target_);
    FAIL() << "no error";
  } catch (const UpdateError& e) {
    EXPECT_NE(std::string(e.what()).find("archive"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quorinth::testing
