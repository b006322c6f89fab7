#pragma once
// Starting other programs without a shell: every argument reaches the program exactly as
// given, so file names with blanks or quotes need no escaping.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorinth {

// Starts argv[0] (looked up on PATH) and does not wait for it; the child is reaped in the
// background. False when it could not be started.
bool launch_detached(const std::vector<std::string>& argv);

struct CommandResult {
  int exit_status = -1;  // the exit code, or -1 when the program did not exit normally
  std::string output;    // everything it wrote to standard output
};

// Runs argv[0] (looked up on PATH) to completion, capturing its standard output; its standard
// error is discarded. Nothing when it could not be started.
std::optional<CommandResult> run_capture(const std::vector<std::string>& argv);

struct TimedCommandResult {
  enum class Status { finished, not_started, timed_out };
  Status status = Status::not_started;
  int exit_status = -1;  // as in CommandResult, when finished
  std::string output;
  std::string error_output;
  std::string error;  // why it did not finish, for messages
};

// Runs argv[0] (looked up on PATH) capturing both outputs; a program still running after
// `timeout` is killed. Blocks the caller for at most about `timeout`.
TimedCommandResult run_capture_timed(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout);

// run_capture_timed, or a stand-in for it in tests.
using TimedRunner =
    std::function<TimedCommandResult(const std::vector<std::string>&, std::chrono::milliseconds)>;

// A started program whose end can be checked without waiting for it. A program still running
// when this is destroyed carries on and is reaped in the background.
class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with standard input from nowhere; nothing when it could
  // not be started.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool ended();

 private:
  explicit ChildProcess(long id) : id_(id) {}
  long id_;
  bool ended_ = false;
};

}  // namespace quorinth
