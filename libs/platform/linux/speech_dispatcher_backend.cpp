#include "platform/linux/speech_dispatcher_backend.h"

#include <libspeechd.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace quorinth::platform {
namespace {

// libspeechd writes to its socket without MSG_NOSIGNAL, so a service that went away would kill
// the whole client with SIGPIPE. The signal is blocked for the calling thread during a call and
// any SIGPIPE it raised is taken off before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!already_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool already_pending_ = false;
};

// The library's message can run to many lines of the service's own log; the first is the reason.
std::string first_line(const char* text) {
  std::string line = text != nullptr ? text : "unknown error";
  if (const auto end = line.find('\n'); end != std::string::npos) line.erase(end);
  return line;
}

}  // namespace

struct SpeechDispatcherBackend::Connection {
  explicit Connection(SPDConnection* handle) : handle(handle) {}
  ~Connection() {
    SigpipeGuard guard;
    spd_close(handle);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SPDConnection* handle;
};

namespace {

SPDConnection* open_connection() {
  SigpipeGuard guard;
  char* error = nullptr;
  SPDConnection* handle =
      spd_open2("quorinth", "main", nullptr, SPD_MODE_SINGLE, nullptr, /*autospawn=*/1, &error);
  if (handle == nullptr) {
    const std::string reason = first_line(error);
    std::free(error);
    throw std::runtime_error("speech-dispatcher cannot be reached: " + reason);
  }
  std::free(error);
  return handle;
}

}  // namespace

SpeechDispatcherBackend::SpeechDispatcherBackend(const MonotonicClock& clock)
    : clock_(clock), connection_(std::make_unique<Connection>(open_connection())) {}

SpeechDispatcherBackend::~SpeechDispatcherBackend() = default;

bool SpeechDispatcherBackend::connected_locked() {
  if (connection_) return true;
  if (!reconnect_.may_try(clock_.now())) return false;
  try {
    connection_ = std::make_unique<Connection>(open_connection());
    reconnect_.succeeded();
    return true;
  } catch (const std::exception&) {
    reconnect_.failed(clock_.now());
    return false;
  }
}

void SpeechDispatcherBackend::lose_connection_locked() {
  connection_.reset();
  reconnect_.failed(clock_.now());
}

bool SpeechDispatcherBackend::speak(const std::string& text, bool interrupt) {
  std::lock_guard lock(mutex_);
  if (!connected_locked()) return false;
  SigpipeGuard guard;
  if (interrupt && spd_cancel(connection_->handle) < 0) {
    lose_connection_locked();
    return false;
  }
  if (text.empty()) return true;
  if (spd_say(connection_->handle, SPD_MESSAGE, text.c_str()) < 0) {
    lose_connection_locked();
    return false;
  }
  return true;
}

void SpeechDispatcherBackend::stop() {
  std::lock_guard lock(mutex_);
  if (!connection_) return;
  SigpipeGuard guard;
  if (spd_cancel(connection_->handle) < 0) lose_connection_locked();
}

}  // namespace quorinth::platform
