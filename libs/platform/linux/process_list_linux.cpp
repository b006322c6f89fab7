#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "core/app/app_paths.h"
#include "platform/process_list.h"

namespace fs = std::filesystem;

namespace quorinth::platform {

std::vector<RunningProcess> list_processes() {
  std::vector<RunningProcess> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      continue;
    }
    RunningProcess process;
    process.id = std::stol(id);
    // A process that ends or denies access while we look simply stays unnamed.
    std::error_code link_error;
    const fs::path exe = fs::read_symlink(it->path() / "exe", link_error);
    if (!link_error) {
      process.executable = exe;
      process.name = exe.filename().string();
    }
    out.push_back(std::move(process));
  }
  return out;
}

std::vector<RunningProcess> find_processes(const std::string& name, bool same_directory_only) {
  return filter_processes(list_processes(), name, same_directory_only, app_dir(),
                          PathCase::sensitive);
}

}  // namespace quorinth::platform
