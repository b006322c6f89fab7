// The system's process list as the updater's instance check reads it: this test's own process
// must be found by its name, in any letter case, and only from its own folder.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/app/app_paths.h"
#include "platform/process_facts.h"
#include "platform/process_list.h"

namespace quorinth {
namespace {

bool has_self(const std::vector<RunningProcess>& found) {
  return std::any_of(found.begin(), found.end(),
                     [](const RunningProcess& p) { return p.id == static_cast<long>(getpid()); });
}

TEST(SystemProcessList, finds_this_process_by_name_and_folder) {
  ProcessFacts facts = platform::read_process_facts();
  const std::string name = facts.executable.filename().string();
  std::string shouted = name;
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  install_process_facts(facts);
  EXPECT_TRUE(has_self(platform::find_processes(shouted, false)));
  EXPECT_TRUE(has_self(platform::find_processes(name, true)));

  facts.executable = std::filesystem::temp_directory_path() / "elsewhere" / name;
  install_process_facts(facts);
  EXPECT_FALSE(has_self(platform::find_processes(name, true)));
  EXPECT_FALSE(has_self(platform::find_processes(name + "x", false)));
}

}  // namespace
}  // namespace quorinth
