/*
 * Starts other programs with posix_spawnp and collects their results: detached, with captured
 * output, with output and a time limit, or as an object that can be asked whether the program has
 * ended. Each form gives the program /dev/null as its input, so it cannot read the client's. Each
 * also sees to it that a started child is waited for, at once or on a detached thread, because an
 * ended child stays a zombie until then.
 */
#include "core/app/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/posix/cloexec_pipe.h"

extern char** environ;

namespace quorinth {
namespace {

using platform::make_cloexec_pipe;

// Ties the init and destroy calls together for every return path. Not copyable, because two copies
// would destroy the same list.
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

// The pointers borrow the strings of argv, which must stay alive and unchanged while the result is
// used. The closing null marks the end of the list for the spawn call.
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
  // Searches PATH when the name has no slash. Failure comes back as the return value, not through
  // errno.
  if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

// Blocks until the child ends. An exit with code 3 gives 3; a child ended by a signal, or a failed
// wait, gives -1.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// True means only that the program was started; its exit status is discarded.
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
  if (!make_cloexec_pipe(fds)) return std::nullopt;
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 lacks the close-on-exec flag, so the program keeps its standard output
  // while both original pipe ends close.
  posix_spawn_file_actions_adddup2(actions.get(), fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto pid = spawn(argv, actions);
  // The client's own writer end must go before reading starts, or the read below would never see
  // the end of the output.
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
  // Waiting comes after the output is drained: a program blocked on a full pipe could not end.
  result.exit_status = wait_for(*pid);
  return result;
}

// Reads both outputs side by side until they close, then polls for the exit; one deadline covers
// both stages. On a time-out the output read so far stays in the result.
TimedCommandResult run_capture_timed(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) {
  TimedCommandResult result;
  const std::string program = argv.empty() ? std::string() : argv[0];
  int out[2];
  int err[2];
  if (!make_cloexec_pipe(out)) {
    result.error = std::strerror(errno);
    return result;
  }
  if (!make_cloexec_pipe(err)) {
    result.error = std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err[1], STDERR_FILENO);
  const auto pid = spawn(argv, actions);
  close(out[1]);
  close(err[1]);
  if (!pid) {
    close(out[0]);
    close(err[0]);
    result.error = "cannot start " + program;
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.error_output};
  int open_count = 2;
  bool timed_out = false;
  char chunk[4096];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left rounds down to zero and counts as timed out, as does a
    // timeout of zero.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // Each wait lasts at most a second, which also keeps a long timeout within poll's int: with
    // 2500 ms left it waits up to 1000 and then works out the rest anew.
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, so a hang-up without data is noticed too: the read returns 0
      // and the pipe is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other output can go on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // Both outputs closed: the program has normally ended, but one that closed them and
  // carries on must still be held to the limit.
  int status = 0;
  while (!timed_out) {
    // Asked before the deadline is checked, so a program that has ended by then still counts as
    // finished.
    const pid_t done = waitpid(*pid, &status, WNOHANG);
    if (done == *pid) {
      result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result.status = TimedCommandResult::Status::finished;
      return result;
    }
    // The child can no longer be waited for, so its exit status is unknown and stays at its
    // initial value.
    if (done < 0 && errno != EINTR) {
      result.status = TimedCommandResult::Status::finished;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timed_out) {
    kill(*pid, SIGKILL);
    // SIGKILL cannot be caught or ignored; this wait reaps the child.
    wait_for(*pid);
    result.status = TimedCommandResult::Status::timed_out;
    result.error = program + " timed out after " + std::to_string(timeout.count()) + " ms";
    return result;
  }
  return result;
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const auto pid = spawn(argv, actions);
  if (!pid) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(static_cast<long>(*pid)));
}

// A program still running is left to run. The detached thread holds only its id, so it does not
// depend on this object.
ChildProcess::~ChildProcess() {
  if (ended()) return;
  std::thread([child = static_cast<pid_t>(id_)] { wait_for(child); }).detach();
}

bool ChildProcess::ended() {
  // Once reaped, the id may be given to another process, so the answer is remembered and the id is
  // not waited for again.
  if (ended_) return true;
  int status = 0;
  pid_t done = 0;
  do {
    // WNOHANG makes this return at once: 0 while the program runs, its id when it has just been
    // reaped.
    done = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  ended_ = done != 0;  // reaped now, or no longer ours to wait for
  return ended_;
}

}  // namespace quorinth
