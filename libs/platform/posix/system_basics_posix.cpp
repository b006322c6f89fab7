#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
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

NewFile write_new_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::failed;
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  const bool closed = ::close(fd) == 0;
  return written && closed ? NewFile::written : NewFile::failed;
}

struct ReadOnlyFile::Handle {
  int fd;
};

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  handle_ = std::make_unique<Handle>(Handle{fd});
}

ReadOnlyFile::~ReadOnlyFile() { ::close(handle_->fd); }

std::size_t ReadOnlyFile::read_some(char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(handle_->fd, into, room);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category());
  }
}

}  // namespace quorinth
