#pragma once
// Which running processes are copies of a program: the system lists them (platform layer),
// this decides which count.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

struct RunningProcess {
  long id = 0;
  std::string name;                  // executable file name; empty when it could not be read
  std::filesystem::path executable;  // full path; empty when it could not be read
};

enum class PathCase { sensitive, insensitive };

// The processes named `name` (letter case ignored); with `same_directory_only`, only those
// whose executable lies directly in `directory`. Unreadable entries are skipped.
std::vector<RunningProcess> filter_processes(const std::vector<RunningProcess>& all,
                                             std::string_view name, bool same_directory_only,
                                             const std::filesystem::path& directory,
                                             PathCase path_case);

}  // namespace quorinth
