/*
 * Takes a snapshot of the running processes from libproc and narrows it by name, and on request by
 * the client's own directory.
 */
#include <libproc.h>
#include <sys/proc_info.h>

#include <vector>

#include "core/app/app_paths.h"
#include "platform/process_list.h"

namespace quorinth::platform {

std::vector<RunningProcess> list_processes() {
  std::vector<RunningProcess> out;
  // Without a buffer the call returns the size needed, in bytes.
  const int bytes = proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  if (bytes <= 0) return out;
  // Spare room for processes that start between the two calls: 400 bytes of four-byte ids give 100
  // + 16 = 116 entries.
  std::vector<pid_t> ids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 16);
  const int got = proc_listpids(PROC_ALL_PIDS, 0, ids.data(),
                                static_cast<int>(ids.size() * sizeof(pid_t)));
  if (got <= 0) return out;
  ids.resize(static_cast<std::size_t>(got) / sizeof(pid_t));
  for (pid_t id : ids) {
    if (id <= 0) continue;
    RunningProcess process;
    process.id = id;
    char path[PROC_PIDPATHINFO_MAXSIZE] = {};
    // A process whose path cannot be read stays in the list with its id alone.
    if (proc_pidpath(id, path, sizeof path) > 0) {
      process.executable = path;
      process.name = process.executable.filename().string();
    }
    out.push_back(std::move(process));
  }
  return out;
}

std::vector<RunningProcess> find_processes(const std::string& name, bool same_directory_only) {
  // The default macOS file system ignores letter case.
  return filter_processes(list_processes(), name, same_directory_only, app_dir(),
                          PathCase::insensitive);
}

}  // namespace quorinth::platform
