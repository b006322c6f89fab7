#include "core/storage/docs.h"

#include <gtest/gtest.h>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::TempDir;
using testing::write_file;
using Argv = std::vector<std::string>;

TEST(docs, live_beside_the_executable_even_inside_a_bundle) {
  EXPECT_EQ(docs_folder("/Applications/Quorinth.app/Contents/MacOS/Quorinth"),
            "/Applications/Quorinth.app/Contents/MacOS/Docs");
  EXPECT_EQ(docs_folder("/games/Quorinth/Quorinth"), "/games/Quorinth/Docs");
}

TEST(docs, open_command_depends_on_the_platform_kind_and_passes_the_path_whole) {
  const std::filesystem::path path = "/d/Docs/Read Me; rm -rf.txt";
  EXPECT_EQ(open_command_for("windows", path), Argv{path.string()});
  EXPECT_EQ(open_command_for("mac_apple_silicon", path), (Argv{"open", path.string()}));
  EXPECT_EQ(open_command_for("other_linux_x86_64", path), (Argv{"xdg-open", path.string()}));
}

TEST(docs, a_page_opens_as_a_file_url_and_on_windows_by_its_path) {
  const std::filesystem::path page = path_from_utf8("/d/Caf\xC3\xA9/log_matches.html");
  EXPECT_EQ(browser_command_for("windows", page), Argv{"/d/Caf\xC3\xA9/log_matches.html"});
  EXPECT_EQ(browser_command_for("mac_intel", page),
            (Argv{"open", "file:///d/Caf\xC3\xA9/log_matches.html"}));
  EXPECT_EQ(browser_command_for("other_linux_x86_64", page),
            (Argv{"xdg-open", "file:///d/Caf\xC3\xA9/log_matches.html"}));
}

TEST(docs, a_missing_document_opens_nothing_and_answers_the_message) {
  TempDir dir;
  install_process_facts({dir / "Quorinth", "Linux", "x86_64"});
  std::vector<Argv> launched;
  const auto launch = [&](const Argv& argv) { launched.push_back(argv); };

  const auto missing = dir / "Docs" / "Commands.txt";
  EXPECT_EQ(view_docs("Commands", "Commands.txt", launch),
            "Commands file doesn't exist: " + missing.string());
  EXPECT_TRUE(launched.empty());

  std::filesystem::create_directory(dir / "Docs");
  write_file(dir / "Docs" / "ReadMe.txt", "hello");
  EXPECT_EQ(view_docs("ReadMe", "ReadMe.txt", launch), "");
  EXPECT_EQ(launched, (std::vector<Argv>{{"xdg-open", (dir / "Docs" / "ReadMe.txt").string()}}));

  install_process_facts({dir / "Quorinth.exe", "Windows", "AMD64"});
  launched.clear();
  view_docs("ReadMe", "ReadMe.txt", launch);
  EXPECT_EQ(launched, (std::vector<Argv>{{(dir / "Docs" / "ReadMe.txt").string()}}));
}

TEST(docs, of_a_system_install_come_from_its_shared_folder_not_beside_the_program) {
  TempDir dir;
  std::filesystem::create_directories(dir / "usr" / "bin");
  std::filesystem::create_directories(dir / "usr" / "share" / "quorinth" / "Docs");
  write_file(dir / "usr" / "share" / "quorinth" / "Docs" / "Changelog.txt", "news");
  install_process_facts({dir / "usr" / "bin" / "quorinth", "Linux", "x86_64"});
  install_layout_facts({false, "", (dir / "home").string()});
  std::vector<Argv> launched;
  EXPECT_EQ(view_docs("Changelog", "Changelog.txt", [&](const Argv& a) { launched.push_back(a); }),
            "");
  EXPECT_EQ(
      launched,
      (std::vector<Argv>{
          {"xdg-open", (dir / "usr" / "share" / "quorinth" / "Docs" / "Changelog.txt").string()}}));
  install_layout_facts({});
}

}  // namespace
}  // namespace quorinth
