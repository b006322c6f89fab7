#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "core/app/thread_name.h"
#include "platform/termination.h"

namespace quorinth::platform {
namespace {

int wake_fd = -1;

// Only what a signal handler may do: one write to a pipe that the watching thread reads.
extern "C" void on_terminate_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (wake_fd >= 0) {
    const ssize_t written = write(wake_fd, &byte, 1);
    (void)written;  // a full pipe already holds a request
  }
  errno = saved;
}

}  // namespace

void watch_termination_requests(std::function<void()> on_request) {
  static std::once_flag once;
  std::call_once(once, [&on_request] {
    int fds[2];
    if (pipe(fds) != 0) return;
    for (const int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    wake_fd = fds[1];
    std::thread([read_fd = fds[0], on_request = std::move(on_request)] {
      name_this_thread("TermRequest");
      for (;;) {
        char byte = 0;
        const auto got = read(read_fd, &byte, 1);
        if (got == 1) {
          on_request();
        } else if (got < 0 && errno == EINTR) {
          continue;
        } else {
          return;
        }
      }
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_terminate_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace quorinth::platform
