#include "core/commands/desktop_shortcut.h"

#include <gtest/gtest.h>

#include "core/app/process.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

TEST(shortcut_name, removes_characters_no_file_name_may_hold) {
  const std::pair<const char*, const char*> cases[] = {
      {"Home Quorinth", "Home Quorinth"},
      {"  a/b\\c:d*e?f\"g<h>i|j  ", "abcdefghij"},
      {"\\/:*?\"<>|", "Application Shortcut"},
      {"   ", "Application Shortcut"},
      {"line\nbreak", "linebreak"},
      {"..", ".."},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(shortcut_name(title), name) << title;
}

struct ShortcutFixture : ::testing::Test {
  TempDir home;
  TempDir app;
  ShortcutRequest request() {
    fs::create_directories(home / "Desktop");
    return {"Home: Quorinth", app / "quorinth", app.path(), home.path()};
  }
};

TEST_F(ShortcutFixture, writes_an_executable_desktop_entry) {
  const auto answer = create_desktop_shortcut("other_Linux_x86_64", request());
  const auto path = home / "Desktop" / "Home Quorinth.desktop";
  EXPECT_EQ(answer, "✅ Shortcut created: " + path.string());
  EXPECT_EQ(read_file(path), "[Desktop Entry]\nType=Application\nName=Home Quorinth\nExec=\"" +
                                 (app / "quorinth").string() + "\"\nPath=" + app.path().string() +
                                 "\nTerminal=false\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0755));

  // Made again, it replaces the old file.
  EXPECT_EQ(create_desktop_shortcut("other_Linux_x86_64", request()), answer);
}

TEST_F(ShortcutFixture, reports_a_missing_desktop_folder) {
  auto r = request();
  fs::remove(home / "Desktop");
  EXPECT_EQ(
      create_desktop_shortcut("other_Linux_x86_64", r).rfind("Failed to create shortcut: ", 0), 0u);
}

TEST(desktop_entry_text, quotes_paths_so_no_character_changes_the_command) {
  const auto text = desktop_entry_text("N", "/opt/a \"b\" $HOME `x` 100% c\\d/q", "/opt/p\\q\nr");
  EXPECT_NE(text.find("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$HOME \\\\`x\\\\` 100%% c\\\\\\\\d/q\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Path=/opt/p\\\\q\\nr\n"), std::string::npos) << text;
}

TEST_F(ShortcutFixture, a_macos_script_runs_the_client_whatever_its_path_holds) {
  const fs::path odd = app / "dir $(touch pwned) `id` \"q\"";
  fs::create_directories(odd);
  const auto exe = odd / "run me.sh";
  testing::write_file(exe, "#!/bin/sh\npwd > \"$(dirname \"$0\")/ran.txt\"\n");
  fs::permissions(exe, fs::perms(0755));

  auto r = request();
  r.executable = exe;
  r.app_directory = odd;
  const auto answer = create_desktop_shortcut("mac_apple_silicon", r);
  const auto script = home / "Desktop" / "Home Quorinth.command";
  ASSERT_EQ(answer, "✅ Shortcut created: " + script.string());
  EXPECT_EQ(read_file(script).substr(0, 12), "#!/bin/bash\n");
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms(0755));

  const auto result = run_capture({"bash", script.string()});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(read_file(odd / "ran.txt"), odd.string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(odd / "pwned"));
}

}  // namespace
}  // namespace quorinth
