#include "platform/linux/speech_dispatcher_backend.h"

#include <libspeechd.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"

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

struct SpeechDispatcherBackend::Reports {
  struct Report {
    std::size_t id;
    SPDNotificationType type;
  };
  // Reports of other connections are never taken off; a handful is all that matters.
  static constexpr std::size_t KEEP = 64;

  std::mutex mutex;
  std::condition_variable wake;
  std::size_t client_id = 0;
  std::vector<Report> reports;
  bool ending = false;
  // When the hand-over must look again unasked (see YieldingSpeechQueue::next_check), and
  // whether a line of ours is out then: only then can a report be overdue or the service
  // vanish unnoticed. Nothing: it sleeps until woken.
  std::optional<double> check_at;
  bool line_out = false;
};

namespace {

// The library's callbacks carry no pointer of ours, only the service's number for the
// connection, so every live back end is found through this list. Never destroyed: the library's
// thread may still report while the process exits.
std::mutex& registry_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<std::weak_ptr<SpeechDispatcherBackend::Reports>>& registry() {
  static auto* list = new std::vector<std::weak_ptr<SpeechDispatcherBackend::Reports>>;
  return *list;
}

void on_report(std::size_t msg_id, std::size_t client_id, SPDNotificationType type) {
  std::lock_guard lock(registry_mutex());
  for (const auto& weak : registry()) {
    const auto reports = weak.lock();
    if (!reports) continue;
    {
      std::lock_guard inner(reports->mutex);
      if (reports->client_id != client_id) continue;
      if (reports->reports.size() >= SpeechDispatcherBackend::Reports::KEEP) {
        reports->reports.erase(reports->reports.begin());
      }
      reports->reports.push_back({msg_id, type});
    }
    reports->wake.notify_all();
  }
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
  SPDConnection* handle = spd_open2(SpeechDispatcherBackend::CLIENT_NAME, "main", nullptr,
                                    SPD_MODE_THREADED, nullptr, /*autospawn=*/1, &error);
  if (handle == nullptr) {
    const std::string reason = first_line(error);
    std::free(error);
    throw std::runtime_error("speech-dispatcher cannot be reached: " + reason);
  }
  std::free(error);
  return handle;
}

// Opens a connection whose end and cancel reports reach `reports`.
std::unique_ptr<SpeechDispatcherBackend::Connection> connect(
    const std::shared_ptr<SpeechDispatcherBackend::Reports>& reports) {
  auto connection = std::make_unique<SpeechDispatcherBackend::Connection>(open_connection());
  SPDConnection* handle = connection->handle;
  SigpipeGuard guard;
  const int client_id = spd_get_client_id(handle);
  if (client_id < 0) throw std::runtime_error("speech-dispatcher gave no client number");
  {
    std::lock_guard lock(reports->mutex);
    reports->client_id = static_cast<std::size_t>(client_id);
    reports->reports.clear();
  }
  handle->callback_begin = &on_report;
  handle->callback_end = &on_report;
  handle->callback_cancel = &on_report;
  // The beginning tells a line being said from one still waiting behind the reader's speech.
  if (spd_set_notification_on(handle, SPD_BEGIN) < 0 ||
      spd_set_notification_on(handle, SPD_END) < 0 ||
      spd_set_notification_on(handle, SPD_CANCEL) < 0) {
    throw std::runtime_error("speech-dispatcher refused to report the end of speech");
  }
  return connection;
}

}  // namespace

SpeechDispatcherBackend::SpeechDispatcherBackend(const MonotonicClock& clock)
    : clock_(clock), reports_(std::make_shared<Reports>()) {
  {
    std::lock_guard lock(registry_mutex());
    auto& list = registry();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
               list.end());
    list.push_back(reports_);
  }
  connection_ = connect(reports_);
  hand_over_thread_ = std::thread([this] {
    name_this_thread("SpeechHandOver");
    run_thread_body("SpeechHandOver", [this] { hand_over(); });
  });
}

SpeechDispatcherBackend::~SpeechDispatcherBackend() {
  {
    std::lock_guard lock(reports_->mutex);
    reports_->ending = true;
  }
  reports_->wake.notify_all();
  if (hand_over_thread_.joinable()) hand_over_thread_.join();
  std::lock_guard lock(mutex_);
  connection_.reset();
}

bool SpeechDispatcherBackend::connected_locked() {
  if (connection_) return true;
  if (!reconnect_.may_try(clock_.now())) return false;
  try {
    connection_ = connect(reports_);
    reconnect_.succeeded();
    return true;
  } catch (const std::exception&) {
    connection_.reset();
    reconnect_.failed(clock_.now());
    return false;
  }
}

void SpeechDispatcherBackend::lose_connection_locked() {
  connection_.reset();
  lines_.clear();
  note_busy_locked();
  reconnect_.failed(clock_.now());
}

void SpeechDispatcherBackend::take_reports_locked() {
  std::vector<Reports::Report> reports;
  {
    std::lock_guard lock(reports_->mutex);
    reports.swap(reports_->reports);
  }
  const double now = clock_.now();
  for (const auto& report : reports) {
    switch (report.type) {
      case SPD_EVENT_BEGIN:
        lines_.began(report.id, now);
        break;
      case SPD_EVENT_END:
        lines_.ended(report.id);
        break;
      case SPD_EVENT_CANCEL:
        // Our own cancels forget the line before its report comes, so a cancel seen here was
        // someone else's speech.
        lines_.cut(report.id, now);
        break;
      default:
        break;
    }
  }
  lines_.expire(now);
}

void SpeechDispatcherBackend::note_busy_locked() {
  const auto check_at = lines_.next_check();
  bool woke = false;
  {
    std::lock_guard lock(reports_->mutex);
    woke = check_at && !reports_->check_at;
    reports_->check_at = check_at;
    reports_->line_out = lines_.line_out();
  }
  if (woke) reports_->wake.notify_all();
}

void SpeechDispatcherBackend::player_typed() {
  std::lock_guard lock(mutex_);
  lines_.player_typed(clock_.now());
  note_busy_locked();
}

void SpeechDispatcherBackend::player_sent_line() {
  std::lock_guard lock(mutex_);
  lines_.player_sent_line();
  if (!connection_) return;
  take_reports_locked();
  send_waiting_locked();
}

bool SpeechDispatcherBackend::cancel_locked() {
  lines_.clear();
  note_busy_locked();
  SigpipeGuard guard;
  if (spd_cancel(connection_->handle) < 0) {
    lose_connection_locked();
    return false;
  }
  return true;
}

bool SpeechDispatcherBackend::alive_locked() {
  // The library notices a service that went away only when it next writes; a line waiting for
  // the end of one the service will never finish would otherwise wait in vain.
  pollfd socket{connection_->handle->socket, POLLRDHUP, 0};
  if (poll(&socket, 1, 0) > 0 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
    lose_connection_locked();
    return false;
  }
  return true;
}

bool SpeechDispatcherBackend::send_waiting_locked() {
  bool ok = true;
  while (auto text = lines_.take_next(clock_.now())) {
    SigpipeGuard guard;
    const int id = spd_say(connection_->handle, SPD_TEXT, text->c_str());
    if (id < 0) {
      lose_connection_locked();
      ok = false;
      break;
    }
    lines_.sent(static_cast<std::size_t>(id), clock_.now());
  }
  note_busy_locked();
  return ok;
}

bool SpeechDispatcherBackend::speak(const std::string& text, bool interrupt) {
  std::lock_guard lock(mutex_);
  if (!connected_locked()) return false;
  take_reports_locked();
  if (interrupt && !cancel_locked()) return false;
  if (text.empty()) return true;
  if (lines_.line_out() && !alive_locked()) return false;
  lines_.add(text);
  return send_waiting_locked();
}

void SpeechDispatcherBackend::stop() {
  std::lock_guard lock(mutex_);
  if (!connection_) return;
  cancel_locked();
}

void SpeechDispatcherBackend::hand_over() {
  using std::chrono::milliseconds;
  for (;;) {
    {
      std::unique_lock lock(reports_->mutex);
      const auto due = [this] { return reports_->ending || !reports_->reports.empty(); };
      if (!reports_->check_at) {
        reports_->wake.wait(lock, [&] { return due() || reports_->check_at.has_value(); });
      } else {
        // With a line out the time-out serves only a service that went away and a report that
        // never comes; a hold ends on the clock, read often enough to follow it closely.
        auto wait = milliseconds(250);
        if (!reports_->line_out) {
          const double left = *reports_->check_at - clock_.now();
          wait = std::clamp(milliseconds(static_cast<long>(left * 1000.0) + 1), milliseconds(1),
                            milliseconds(50));
        }
        reports_->wake.wait_for(lock, wait, due);
      }
      if (reports_->ending) return;
    }
    std::lock_guard lock(mutex_);
    if (connection_) {
      take_reports_locked();
      if (!lines_.line_out() || alive_locked()) send_waiting_locked();
    }
  }
}

}  // namespace quorinth::platform
