#pragma once
// The error log: failures the client survives, appended to "errors.txt" in the application
// directory with size-based rotation. Callable from any thread, before anything else exists.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quorinth {

inline constexpr std::uintmax_t MAX_LOG_SIZE = 5242880;
inline constexpr int MAX_BACKUPS = 5;

// Appends one entry: the time stamp line, one line per argument, the version line and three
// empty lines. Never throws; a failure only reaches standard output as "Logging failed: ...".
void log_client_error_lines(const std::vector<std::string>& lines);

template <class... Args>
void log_client_error(const Args&... args) {
  std::vector<std::string> lines;
  lines.reserve(sizeof...(Args));
  auto add = [&lines](const auto& value) {
    std::ostringstream text;
    text << value;
    lines.push_back(text.str());
  };
  (add(args), ...);
  log_client_error_lines(lines);
}

// One rotation: errors_5 dropped, errors_4..1 shifted up, errors.txt becomes errors_1.txt.
void rotate_logs();

// The folder the error log writes to. Fixed at first use to the application directory;
// tests point it elsewhere.
std::filesystem::path error_log_directory();
void set_error_log_directory(const std::filesystem::path& dir);

}  // namespace quorinth
