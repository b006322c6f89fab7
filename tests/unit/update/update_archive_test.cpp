#include "core/update/update_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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

// What a file the user makes gets: the permissions every member is written with.
fs::perms default_file_perms(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  std::ofstream(probe) << "x";
  const fs::perms perms = fs::status(probe).permissions();
  fs::remove(probe);
  return perms;
}

fs::perms with_matching_exec(fs::perms p) {
  using P = fs::perms;
  P out = p | P::owner_exec;
  if ((p & P::group_read) != P::none) out |= P::group_exec;
  if ((p & P::others_read) != P::none) out |= P::others_exec;
  return out;
}

TEST_F(unpacking, writes_members_with_default_permissions_and_only_the_program_executable) {
  fs::create_directories(archive_.parent_path());
  write_zip(archive_, {{"Quorinth/", "", 040755},
                       {"Quorinth/quorinth",
                        "\x7f"
                        "ELF program",
                        0100644},
                       {"Quorinth/sounds/Misc/a.ogg", "ogg", 0100444},
                       {"Quorinth/sounds/Misc/odd.ogg", "odd", 0106777},
                       {"Quorinth/helper", "#!/bin/sh", 0100700},
                       {"Game.app/Contents/MacOS/Game", "mach-o", 0100644},
                       {"Game.app/Contents/Info.plist", "plist", 0100600}});
  unpack_archive(archive_, target_);
  const fs::perms plain = default_file_perms(dir_.path());
  const fs::perms program = with_matching_exec(plain);
  const auto perms = [&](const char* relative) {
    return fs::status(target_ / relative).permissions();
  };
  EXPECT_EQ(read_file(target_ / "Quorinth" / "quorinth"), "\x7f" "ELF program");
  // The program by its name or place, whatever the archive says; what the archive marks
  // executable stays so; nothing read-only, nothing set-user-id.
  EXPECT_EQ(perms("Quorinth/quorinth"), program);
  EXPECT_EQ(perms("Game.app/Contents/MacOS/Game"), program);
  EXPECT_EQ(perms("Quorinth/helper"), program);
  EXPECT_EQ(perms("Quorinth/sounds/Misc/a.ogg"), plain);
  EXPECT_EQ(perms("Quorinth/sounds/Misc/odd.ogg"), program);
  EXPECT_EQ(perms("Game.app/Contents/Info.plist"), plain);
  EXPECT_EQ(read_file(target_ / "Quorinth" / "sounds" / "Misc" / "a.ogg"), "ogg");
}

TEST(archive_members, are_the_program_by_name_or_by_a_bundle_place) {
  EXPECT_TRUE(is_program_member("Quorinth/quorinth"));
  EXPECT_TRUE(is_program_member("QUORINTH"));
  EXPECT_TRUE(is_program_member("x/Quorinth.app/Contents/MacOS/Quorinth"));
  EXPECT_FALSE(is_program_member("x/Quorinth.app/Contents/MacOS/sub/file"));
  EXPECT_FALSE(is_program_member("x/Quorinth.app/Contents/Resources/icon"));
  EXPECT_FALSE(is_program_member("quorinth.txt"));
}

TEST_F(unpacking, gives_up_between_pieces_once_stopped) {
  fs::create_directories(archive_.parent_path());
  write_zip(archive_, {{"a.txt", "a"}, {"b.txt", "b"}});
  std::atomic<bool> stop{true};
  EXPECT_THROW(unpack_archive(archive_, target_, std::nullopt, &stop), UpdateError);
  EXPECT_FALSE(fs::exists(target_ / "a.txt"));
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
