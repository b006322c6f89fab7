/*
 * Table-driven checks of two helpers that turn plain strings into answers: an executable's path
 * into the application folder, and a system and machine name into a platform kind. Nothing here
 * creates the paths it names. Each failure prints the input of its row, so one bad row can be told
 * from its neighbours.
 */
#include <gtest/gtest.h>

#include "core/app/app_paths.h"

namespace quorinth {
namespace {

TEST(app_dir, is_the_executable_folder_or_the_folder_holding_a_bundle) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Applications/Quorinth.app/Contents/MacOS/Quorinth", "/Applications"},
      {"/Users/p/Games/Quorinth.app/Contents/MacOS/Quorinth", "/Users/p/Games"},
      {"/games/Quorinth/Quorinth", "/games/Quorinth"},
      {"/games/Quorinth.app", "/games"},                   // the executable itself is named .app
      {"/games/x.application/q", "/games/x.application"},  // not a bundle: ".app" must end it
      {"/a/B.app/C.app/Contents/MacOS/q", "/a"},           // the first bundle from the root wins
  };
  for (const auto& [executable, expected] : cases) {
    EXPECT_EQ(app_dir_for_executable(executable), std::filesystem::path(expected)) << executable;
  }
}

TEST(platform_kind, follows_the_system_and_the_lowered_machine_name) {
  struct Case {
    const char* system;
    const char* machine;
    const char* kind;
  };
  // Windows drops the machine name, so AMD64 gives plain "windows", while systems without a case
  // of their own keep both names in lower case: FreeBSD with ARM64 becomes "other_freebsd_arm64".
  const Case cases[] = {
      {"Darwin", "arm64", "mac_apple_silicon"},
      {"Darwin", "aarch64", "mac_apple_silicon"},
      {"Darwin", "x86_64", "mac_intel"},
      {"Darwin", "ppc", "mac_unknown_ppc"},
      {"Windows", "AMD64", "windows"},
      {"Linux", "x86_64", "other_linux_x86_64"},
      {"FreeBSD", "ARM64", "other_freebsd_arm64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_kind_for(c.system, c.machine), c.kind) << c.system << " " << c.machine;
  }
}

}  // namespace
}  // namespace quorinth
