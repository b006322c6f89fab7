#include <fcntl.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/app/app_paths.h"
#include "platform/process_list.h"

namespace quorinth::platform {

bool start_finishing_script(const std::filesystem::path& script) {
  const std::string path = script.string();
  const std::string folder = app_dir().string();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent has other threads.
    setsid();
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execl("/bin/bash", "bash", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The script outlives the client; while the client runs, it must not become a zombie.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace quorinth::platform
