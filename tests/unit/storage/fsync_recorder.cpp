// Stands in front of the C library's fsync for this test program, noting what each call flushed
// before passing it on: the only way to see from outside that a write reached the disk.

#include "fsync_recorder.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace quorinth::testing {
namespace {

std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<SyncRecord>& records() {
  static std::vector<SyncRecord> list;
  return list;
}

}  // namespace

std::vector<SyncRecord> take_sync_records() {
  std::lock_guard lock(record_mutex());
  return std::exchange(records(), {});
}

}  // namespace quorinth::testing

extern "C" int fsync(int fd) {
  using namespace quorinth::testing;
  SyncRecord record;
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length > 0) record.path.assign(target, static_cast<std::size_t>(length));
  struct stat facts {};
  if (::fstat(fd, &facts) == 0) {
    record.folder = S_ISDIR(facts.st_mode);
    record.size = static_cast<std::size_t>(facts.st_size);
  }
  {
    std::lock_guard lock(record_mutex());
    records().push_back(std::move(record));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
