#include <process.h>

#include "core/app/system_basics.h"

namespace quorinth {

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

long current_process_id() { return static_cast<long>(_getpid()); }

// Only the /proc reader counts in pages, and it does not run here.
std::uint64_t memory_page_size() { return 4096; }

// Notepad before Windows 10 1809 showed a log with bare line feeds as one long line.
std::string_view text_file_line_end() { return "\r\n"; }

// "C:x" names a file on another drive and "x:y" a stream of the file "x".
std::string_view characters_leaving_folder() { return "/\\:"; }

// The shortcut goes to the known Desktop folder instead, through the shell.
std::optional<std::filesystem::path> user_home_folder() { return std::nullopt; }

}  // namespace quorinth
