#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

#include "core/app/system_basics.h"

namespace quorinth {

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

long current_process_id() { return static_cast<long>(getpid()); }

std::uint64_t memory_page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

std::string_view text_file_line_end() { return "\n"; }

// A backslash is a plain character here, but a name holding one would mean another folder if
// the player's files move to Windows.
std::string_view characters_leaving_folder() { return "/\\"; }

std::optional<std::filesystem::path> user_home_folder() {
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace quorinth
