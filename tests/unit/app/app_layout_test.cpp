#include "core/app/app_layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/app/app_paths.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* LINUX = "other_linux_x86_64";

TEST(app_layout, follows_the_program_folder_and_the_shared_folder_of_a_system_install) {
  struct Case {
    const char* what;
    const char* executable;
    const char* platform_kind;
    LayoutFacts facts;
    bool shared_exists;
    bool installed;
    const char* app_directory;
    const char* shipped;
  };
  const Case cases[] = {
      {"the package, run by a player",
       "/usr/bin/quorinth",
       LINUX,
       {false, "", "/home/p"},
       true,
       true,
       "/home/p/.local/share/quorinth",
       "/usr/share/quorinth"},
      {"XDG_DATA_HOME names the data folder",
       "/usr/bin/quorinth",
       LINUX,
       {false, "/data/p", "/home/p"},
       true,
       true,
       "/data/p/quorinth",
       "/usr/share/quorinth"},
      {"a relative XDG_DATA_HOME counts as unset",
       "/usr/bin/quorinth",
       LINUX,
       {false, "data", "/home/p"},
       true,
       true,
       "/home/p/.local/share/quorinth",
       "/usr/share/quorinth"},
      {"root may write /usr/bin, and still gets its own folder",
       "/usr/bin/quorinth",
       LINUX,
       {true, "", "/root"},
       true,
       true,
       "/root/.local/share/quorinth",
       "/usr/share/quorinth"},
      {"another prefix",
       "/opt/q/bin/quorinth",
       LINUX,
       {false, "", "/home/p"},
       true,
       true,
       "/home/p/.local/share/quorinth",
       "/opt/q/share/quorinth"},
      {"a portable folder",
       "/home/p/Quorinth/quorinth",
       LINUX,
       {true, "", "/home/p"},
       false,
       false,
       "/home/p/Quorinth",
       "/home/p/Quorinth"},
      {"a portable copy in a writable folder named bin",
       "/home/p/bin/quorinth",
       LINUX,
       {true, "", "/home/p"},
       false,
       false,
       "/home/p/bin",
       "/home/p/bin"},
      {"a portable copy on a read-only disc",
       "/media/cd/Quorinth/quorinth",
       LINUX,
       {false, "", "/home/p"},
       false,
       true,
       "/home/p/.local/share/quorinth",
       "/media/cd/Quorinth"},
      {"nowhere else to write",
       "/usr/bin/quorinth",
       LINUX,
       {false, "", ""},
       true,
       false,
       "/usr/bin",
       "/usr/bin"},
      {"Windows keeps its folder",
       "/c/Program Files/Quorinth/Quorinth.exe",
       "windows",
       {false, "", "/home/p"},
       false,
       false,
       "/c/Program Files/Quorinth",
       "/c/Program Files/Quorinth"},
      {"a macOS bundle keeps the folder holding it",
       "/Applications/Quorinth.app/Contents/MacOS/Quorinth",
       "mac_apple_silicon",
       {false, "", "/Users/p"},
       false,
       false,
       "/Applications",
       "/Applications/Quorinth.app/Contents/MacOS"},
  };
  for (const auto& c : cases) {
    const AppLayout layout =
        app_layout_for(c.executable, c.platform_kind, c.facts, c.shared_exists);
    EXPECT_EQ(layout.installed, c.installed) << c.what;
    EXPECT_EQ(layout.app_directory, fs::path(c.app_directory)) << c.what;
    EXPECT_EQ(layout.shipped, fs::path(c.shipped)) << c.what;
  }
  EXPECT_EQ(shared_data_folder("/usr/bin/quorinth"), fs::path("/usr/share/quorinth"));
  EXPECT_EQ(shared_data_folder("/home/p/Quorinth/quorinth"), fs::path());
}

class installed_layout : public ::testing::Test {
 protected:
  ~installed_layout() override { install_layout_facts({}); }

  void SetUp() override {
    fs::create_directories(shipped_ / "sounds" / "Misc");
    write_file(shipped_ / "sounds" / "Misc" / "Prompt.ogg", "prompt");
    write_file(shipped_ / "sounds" / "door.wav", "door");
  }

  TempDir dir_;
  const fs::path shipped_ = dir_ / "usr" / "share" / "quorinth";
  const fs::path home_ = dir_ / "home" / "p";
  const AppLayout layout_{true, home_ / ".local" / "share" / "quorinth", shipped_};
};

TEST_F(installed_layout, first_start_makes_a_private_folder_with_the_shipped_sounds) {
  prepare_app_directory(layout_);
  EXPECT_EQ(read_file(layout_.app_directory / "sounds" / "Misc" / "Prompt.ogg"), "prompt");
  EXPECT_EQ(read_file(layout_.app_directory / "sounds" / "door.wav"), "door");
  EXPECT_FALSE(fs::exists(layout_.app_directory / "sounds.seeding"));
  for (const auto& folder : {layout_.app_directory, layout_.app_directory.parent_path()}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

TEST_F(installed_layout, later_starts_keep_the_players_sounds_as_they_are) {
  prepare_app_directory(layout_);
  const fs::path sounds = layout_.app_directory / "sounds";
  write_file(sounds / "door.wav", "my door");
  fs::remove(sounds / "Misc" / "Prompt.ogg");
  write_file(sounds / "mine.ogg", "mine");
  prepare_app_directory(layout_);
  EXPECT_EQ(read_file(sounds / "door.wav"), "my door");
  EXPECT_FALSE(fs::exists(sounds / "Misc" / "Prompt.ogg"));
  EXPECT_EQ(read_file(sounds / "mine.ogg"), "mine");
}

TEST_F(installed_layout, a_start_cut_short_while_copying_is_seeded_again_whole) {
  fs::create_directories(layout_.app_directory / "sounds.seeding");
  write_file(layout_.app_directory / "sounds.seeding" / "door.wav", "half");
  prepare_app_directory(layout_);
  EXPECT_EQ(read_file(layout_.app_directory / "sounds" / "door.wav"), "door");
  EXPECT_EQ(read_file(layout_.app_directory / "sounds" / "Misc" / "Prompt.ogg"), "prompt");
  EXPECT_FALSE(fs::exists(layout_.app_directory / "sounds.seeding"));
}

TEST_F(installed_layout, a_portable_folder_is_left_alone) {
  const AppLayout portable{false, dir_ / "portable", shipped_};
  prepare_app_directory(portable);
  EXPECT_FALSE(fs::exists(dir_ / "portable"));
}

TEST_F(installed_layout, app_dir_answers_the_data_folder_for_a_program_in_a_read_only_prefix) {
  fs::create_directories(dir_ / "usr" / "bin");
  install_process_facts({dir_ / "usr" / "bin" / "quorinth", "Linux", "x86_64"});
  install_layout_facts({false, "", home_.string()});
  EXPECT_EQ(app_dir(), layout_.app_directory);
  EXPECT_EQ(get_file_path("sessions", "Home.json"),
            layout_.app_directory / "sessions" / "Home.json");
  EXPECT_EQ(app_layout().shipped, shipped_);
  EXPECT_TRUE(app_layout().installed);

  install_layout_facts({true, "", home_.string()});
  fs::remove_all(shipped_);
  EXPECT_EQ(app_dir(), dir_ / "usr" / "bin");
}

}  // namespace
}  // namespace quorinth
