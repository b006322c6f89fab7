#pragma once
// A pipe whose ends a started program does not inherit: a writer end left open in another
// child would keep a reader here from ever seeing the end of its output.

namespace quorinth::platform {

// False with errno set when no pipe could be made.
bool make_cloexec_pipe(int fds[2]);

}  // namespace quorinth::platform
