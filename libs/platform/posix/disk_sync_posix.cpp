#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/storage/disk_sync.h"

namespace quorinth {
namespace {

// fsync works on the file, not on the descriptor it is given, so a descriptor of our own does.
bool sync_path(const std::filesystem::path& path, int flags, std::string& error) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  bool synced = ::fsync(fd) == 0;
  if (!synced) error = "cannot flush " + path.string() + ": " + std::strerror(errno);
  ::close(fd);
  return synced;
}

}  // namespace

bool sync_file_to_disk(const std::filesystem::path& file, std::string& error) {
  return sync_path(file, O_RDONLY, error);
}

void sync_folder_to_disk(const std::filesystem::path& folder) {
  std::string ignored;
  sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_RDONLY | O_DIRECTORY,
            ignored);
}

}  // namespace quorinth
