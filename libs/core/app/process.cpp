#include "core/app/process.h"

#if defined(_WIN32)

namespace quorinth {

// Windows starts programs through the platform layer.
bool launch_detached(const std::vector<std::string>&) { return false; }
std::optional<CommandResult> run_capture(const std::vector<std::string>&) { return std::nullopt; }

}  // namespace quorinth

#else

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace quorinth {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

std::optional<pid_t> spawn(const std::vector<std::string>& argv, FileActions& actions) {
  if (argv.empty()) return std::nullopt;
  auto args = c_argv(argv);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_pipe(int fds[2]) {
#if defined(__linux__)
  return pipe2(fds, O_CLOEXEC) == 0;
#else
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
#endif
}

}  // namespace

bool launch_detached(const std::vector<std::string>& argv) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const auto pid = spawn(argv, actions);
  if (!pid) return false;
  // Without a wait the finished opener would stay a zombie for the client's whole run.
  std::thread([child = *pid] { wait_for(child); }).detach();
  return true;
}

std::optional<CommandResult> run_capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (!make_pipe(fds)) return std::nullopt;
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto pid = spawn(argv, actions);
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::nullopt;
  }
  CommandResult result;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got > 0) {
      result.output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  result.exit_status = wait_for(*pid);
  return result;
}

}  // namespace quorinth

#endif
