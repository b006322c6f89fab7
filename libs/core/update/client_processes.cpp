#include "core/update/client_processes.h"

#include <algorithm>
#include <cctype>

#include "core/app/utf8_path.h"
#include "core/text/utf8.h"

namespace quorinth {
namespace {

std::string normal_utf8_of(const std::filesystem::path& path) {
  return path_to_utf8(path.lexically_normal());
}

// Letter case folded beyond ASCII too, so a folder with accented letters compares as Windows does.
std::u32string folded(std::string_view text) {
  std::u32string out = decode_utf8(text);
  std::transform(out.begin(), out.end(), out.begin(), simple_lower);
  return out;
}

}  // namespace

std::vector<RunningProcess> filter_processes(const std::vector<RunningProcess>& all,
                                             std::string_view name, bool same_directory_only,
                                             const std::filesystem::path& directory,
                                             PathCase path_case) {
  std::vector<RunningProcess> out;
  const auto wanted = folded(name);
  std::string dir = normal_utf8_of(directory);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  for (const auto& process : all) {
    if (process.name.empty() || folded(process.name) != wanted) continue;
    if (same_directory_only) {
      if (process.executable.empty()) continue;
      const std::string parent = normal_utf8_of(process.executable.parent_path());
      const bool same = path_case == PathCase::insensitive ? folded(parent) == folded(dir)
                                                           : parent == dir;
      if (!same) continue;
    }
    out.push_back(process);
  }
  return out;
}

}  // namespace quorinth
