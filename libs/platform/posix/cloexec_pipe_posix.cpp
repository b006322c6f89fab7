#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/cloexec_pipe.h"

namespace quorinth::platform {

// Without pipe2 the flag comes a moment after the pipe.
bool make_cloexec_pipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace quorinth::platform
