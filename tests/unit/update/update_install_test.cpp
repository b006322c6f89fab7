#include "core/update/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/update/client_processes.h"
#include "core/update/update_download.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;

namespace quorinth::testing {
namespace {

struct ScriptCase {
  std::string src, dst, tmp;
  std::string expected;
};

TEST(finishing_scripts, windows_text_doubles_quotes_and_keeps_everything_else) {
  const std::vector<ScriptCase> cases = {
      {R"(C:\Games\Quorinth\_update_temp\extracted\Quorinth)", R"(C:\Games\Quorinth)",
       R"(C:\Games\Quorinth\_update_temp)",
       "Set shell = CreateObject(\"WScript.Shell\")\r\n"
       "WScript.Sleep 3000\r\n"
       "shell.Run \"robocopy \"\"C:\\Games\\Quorinth\\_update_temp\\extracted\\Quorinth\"\" "
       "\"\"C:\\Games\\Quorinth\"\" /E /IS /IT /MT:8 /R:3 /W:2\", 0, True\r\n"
       "shell.Run \"\"\"Quorinth.exe\"\"\", 1, False\r\n"
       "shell.Run \"cmd /c rd /s /q \"\"C:\\Games\\Quorinth\\_update_temp\"\"\", 0, True\r\n"
       "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
       "fso.DeleteFile(WScript.ScriptFullName)\r\n"},
      {R"(D:\My "Best" Games\new)", "D:\\José's Spiele\\Qu\xc3\xb6rinth",
       R"(D:\tmp dir)",
       "Set shell = CreateObject(\"WScript.Shell\")\r\n"
       "WScript.Sleep 3000\r\n"
       "shell.Run \"robocopy \"\"D:\\My \"\"Best\"\" Games\\new\"\" "
       "\"\"D:\\José's Spiele\\Qu\xc3\xb6rinth\"\" /E /IS /IT /MT:8 /R:3 /W:2\", 0, True\r\n"
       "shell.Run \"\"\"Quorinth.exe\"\"\", 1, False\r\n"
       "shell.Run \"cmd /c rd /s /q \"\"D:\\tmp dir\"\"\", 0, True\r\n"
       "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
       "fso.DeleteFile(WScript.ScriptFullName)\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_finishing_script(c.src, c.dst, c.tmp), c.expected) << c.src;
  }
}

TEST(finishing_scripts, windows_file_is_utf16_with_a_byte_order_mark) {
  // "aé€😀": one, one, one and two UTF-16 units.
  EXPECT_EQ(utf16le_with_bom("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
            std::string("\xFF\xFE" "a\0" "\xE9\0" "\xAC\x20" "\x3D\xD8\x00\xDE", 12));
}

TEST(finishing_scripts, macos_text_quotes_every_path_for_the_shell) {
  const std::vector<ScriptCase> cases = {
      {"/Users/ann/Quorinth/_update_temp/extracted/Quorinth.app", "/Users/ann/Quorinth",
       "/Users/ann/Quorinth/_update_temp",
       "#!/bin/bash\n"
       "sleep 3\n"
       "rm -rf '/Users/ann/Quorinth/Quorinth.app'\n"
       "ditto '/Users/ann/Quorinth/_update_temp/extracted/Quorinth.app' "
       "'/Users/ann/Quorinth/Quorinth.app'\n"
       "xattr -dr com.apple.quarantine '/Users/ann/Quorinth/Quorinth.app' 2>/dev/null || true\n"
       "open '/Users/ann/Quorinth/Quorinth.app'\n"
       "rm -rf '/Users/ann/Quorinth/_update_temp'\n"
       "rm -- \"$0\"\n"},
      {"/tmp/x/It's \"New\" $(rm -rf ~).app", "/Volumes/Jo\xc3\xabl's Disk/Game `x`",
       "/Volumes/T $HOME",
       "#!/bin/bash\n"
       "sleep 3\n"
       "rm -rf '/Volumes/Jo\xc3\xabl'\\''s Disk/Game `x`/It'\\''s \"New\" $(rm -rf ~).app'\n"
       "ditto '/tmp/x/It'\\''s \"New\" $(rm -rf ~).app' "
       "'/Volumes/Jo\xc3\xabl'\\''s Disk/Game `x`/It'\\''s \"New\" $(rm -rf ~).app'\n"
       "xattr -dr com.apple.quarantine "
       "'/Volumes/Jo\xc3\xabl'\\''s Disk/Game `x`/It'\\''s \"New\" $(rm -rf ~).app' "
       "2>/dev/null || true\n"
       "open '/Volumes/Jo\xc3\xabl'\\''s Disk/Game `x`/It'\\''s \"New\" $(rm -rf ~).app'\n"
       "rm -rf '/Volumes/T $HOME'\n"
       "rm -- \"$0\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(macos_finishing_script(c.src, c.dst, c.tmp), c.expected) << c.src;
  }
}

// The quoted paths must reach a real shell unchanged.
TEST(finishing_scripts, linux_script_copies_starts_and_cleans_up_with_odd_names) {
  TempDir dir;
  const fs::path app = dir / "App 'quoted' $HOME \xc3\xa9";
  const fs::path tmp = app / "_update_temp";
  const fs::path src = tmp / "extracted" / "Quorinth";
  fs::create_directories(src / "sounds");
  fs::create_directories(app / "sounds");
  put_file(app / "sounds" / "old.ogg", "old");
  put_file(src / "sounds" / "new.ogg", "new");
  // A stand-in program that leaves a mark where it ran.
  put_file(src / "quorinth", "#!/bin/bash\npwd > started_in\n");
  fs::permissions(src / "quorinth", fs::perms::owner_all);
  std::string script = linux_finishing_script(src.string(), app.string(), tmp.string());
  script.replace(script.find("sleep 3"), 7, "sleep 0");
  put_file(app / "finish_update.sh", script);
  ASSERT_EQ(std::system(("/bin/bash " + shell_quote((app / "finish_update.sh").string())).c_str()), 0)
      << script;
  for (int i = 0; i < 100 && !fs::exists(app / "started_in"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(read_file(app / "sounds" / "old.ogg"), "old");
  EXPECT_EQ(read_file(app / "sounds" / "new.ogg"), "new");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_FALSE(fs::exists(app / "finish_update.sh"));
  ASSERT_TRUE(fs::exists(app / "started_in"));
  EXPECT_EQ(read_file(app / "started_in"), app.string() + "\n");
}

TEST(update_sources, are_found_in_order_and_matched_to_the_system) {
  TempDir dir;
  const auto tree = dir / "extracted";
  fs::create_directories(tree / "b" / "Quorinth.app" / "Contents");
  fs::create_directories(tree / "a" / "Other.app");
  fs::create_directories(tree / "win");
  put_file(tree / "win" / "helper.exe", "MZ");
  put_file(tree / "win2" / "QUORINTH.EXE", "MZ");
  fs::create_directories(tree / "lin");
  put_file(tree / "lin" / "quorinth", std::string("\x7f" "ELF", 4));
  fs::permissions(tree / "lin" / "quorinth", fs::perms::owner_all);

  auto found = find_update_source(tree, "windows");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, UpdateSourceKind::windows);
  EXPECT_EQ(found->path, tree / "win2");  // the program's own name beats any other .exe
  found = find_update_source(tree, "other_Linux_x86_64");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, UpdateSourceKind::linux_elf);
  EXPECT_EQ(found->path, tree / "lin");

  fs::remove_all(tree / "win");
  fs::remove_all(tree / "win2");
  found = find_update_source(tree, "mac_apple_silicon");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, tree / "b" / "Quorinth.app");
  fs::remove_all(tree / "b");
  EXPECT_EQ(find_update_source(tree, "mac_intel")->path, tree / "a" / "Other.app");

  // A "quorinth" that is no executable ELF file is no Linux program.
  fs::remove_all(tree / "a");
  fs::permissions(tree / "lin" / "quorinth", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(find_update_source(tree, "other_Linux_x86_64"));

  EXPECT_TRUE(source_runs_on(UpdateSourceKind::macos, script_system_for("mac_intel")));
  EXPECT_FALSE(source_runs_on(UpdateSourceKind::windows, script_system_for("other_Linux_x86_64")));
}

TEST(sounds_merge, adds_and_overwrites_with_times_and_default_permissions_and_deletes_nothing) {
  TempDir dir;
  const auto from = dir / "pack" / "sounds";
  const auto to = dir / "app" / "sounds";
  put_file(to / "Misc" / "old.ogg", "old");
  put_file(to / "Misc" / "same.ogg", "before");
  put_file(to / "keep.wav", "keep");
  put_file(from / "Misc" / "new.ogg", "new");
  put_file(from / "Misc" / "same.ogg", "after");
  put_file(from / "Deep" / "er" / "x.ogg", "x");
  put_file(from / "empty.ogg", "");
  const fs::perms plain = fs::status(to / "keep.wav").permissions();
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(from / "Misc" / "new.ogg", when);
  // An earlier update (or the player) left these read-only; neither may stop this one.
  fs::permissions(from / "Misc" / "new.ogg", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(to / "Misc" / "same.ogg", fs::perms::owner_read, fs::perm_options::replace);

  EXPECT_EQ(*find_sounds_folder(dir / "pack"), from);
  auto written = merge_folder(from, to);
  std::sort(written.begin(), written.end());
  // What the player's decoded copies must be dropped for: the files written, none kept.
  EXPECT_EQ(written, (std::vector<fs::path>{to / "Deep" / "er" / "x.ogg", to / "Misc" / "new.ogg",
                                            to / "Misc" / "same.ogg", to / "empty.ogg"}));

  EXPECT_EQ(read_file(to / "Misc" / "old.ogg"), "old");
  EXPECT_EQ(read_file(to / "keep.wav"), "keep");
  EXPECT_EQ(read_file(to / "Misc" / "same.ogg"), "after");
  EXPECT_EQ(read_file(to / "Deep" / "er" / "x.ogg"), "x");
  EXPECT_EQ(read_file(to / "empty.ogg"), "");
  EXPECT_EQ(fs::last_write_time(to / "Misc" / "new.ogg"), when);
  EXPECT_EQ(fs::status(to / "Misc" / "new.ogg").permissions(), plain);
  EXPECT_EQ(fs::status(to / "Misc" / "same.ogg").permissions(), plain);

  // The next update merges over the first without a hitch.
  put_file(from / "Misc" / "new.ogg", "newer");
  merge_folder(from, to);
  EXPECT_EQ(read_file(to / "Misc" / "new.ogg"), "newer");
}

TEST(sounds_merge, gives_up_between_files_once_stopped) {
  TempDir dir;
  put_file(dir / "pack" / "a.ogg", "a");
  std::atomic<bool> stop{true};
  EXPECT_THROW(merge_folder(dir / "pack", dir / "to", &stop), UpdateError);
  EXPECT_FALSE(fs::exists(dir / "to" / "a.ogg"));
}

TEST(sounds_merge, needs_a_folder_named_sounds) {
  TempDir dir;
  put_file(dir / "pack" / "a" / "sounds", "a file, not a folder");
  EXPECT_FALSE(find_sounds_folder(dir / "pack"));
}

TEST(running_processes, are_matched_by_name_and_folder_with_the_system_case_rules) {
  const std::vector<RunningProcess> all = {
      {1, "Quorinth.exe", R"(C:\Games\Quorinth\Quorinth.exe)"},
      {2, "quorinth.exe", R"(C:\Games\Quorinth\quorinth.exe)"},
      {3, "QUORINTH.EXE", R"(C:\Other\QUORINTH.EXE)"},
      {4, "quorinth.exe", ""},  // path denied
      {5, "", ""},              // vanished
      {6, "notepad.exe", R"(C:\Games\Quorinth\notepad.exe)"},
  };
  const auto ids = [](const std::vector<RunningProcess>& found) {
    std::vector<long> out;
    for (const auto& p : found) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(ids(filter_processes(all, "quorinth.exe", false, "", PathCase::sensitive)),
            (std::vector<long>{1, 2, 3, 4}));
  const std::vector<RunningProcess> posix = {
      {1, "quorinth", "/opt/Games/quorinth"},
      {2, "quorinth", "/opt/games/quorinth"},
      {3, "quorinth", "/opt/Games/sub/quorinth"},
  };
  EXPECT_EQ(ids(filter_processes(posix, "QUORINTH", true, "/opt/Games/", PathCase::sensitive)),
            (std::vector<long>{1}));
  EXPECT_EQ(ids(filter_processes(posix, "quorinth", true, "/opt/Games", PathCase::insensitive)),
            (std::vector<long>{1, 2}));
}

}  // namespace
}  // namespace quorinth::testing
