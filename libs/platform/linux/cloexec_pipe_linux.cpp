#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/cloexec_pipe.h"

namespace quorinth::platform {

// In one call, so a program started by another thread at that moment cannot inherit the ends.
bool make_cloexec_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

}  // namespace quorinth::platform
