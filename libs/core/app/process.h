#pragma once
// Starting other programs without a shell: every argument reaches the program exactly as
// given, so file names with blanks or quotes need no escaping.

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

}  // namespace quorinth
