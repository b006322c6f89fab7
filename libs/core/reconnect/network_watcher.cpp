#include "core/reconnect/network_watcher.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/app/client_state.h"
#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/storage/saved_switch.h"

namespace quorinth {
namespace {

constexpr const char* WATCH_THREAD = "NetworkWatcher";
constexpr const char* WORKER_THREAD = "ReconnectWorker";
constexpr const char* CONNECT_THREAD = "ReconnectConnect";
constexpr std::string_view SOURCE = "NetworkWatcher";

std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A failing hook must not end a watcher thread: it is recorded and counts as "no".
template <class Fn, class... Args>
bool answer(const Fn& fn, Args&&... args) {
  if (!fn) return false;
  try {
    return fn(std::forward<Args>(args)...);
  } catch (...) {
    log_client_error("Network watcher hook failed: " + what_of(std::current_exception()), SOURCE);
    return false;
  }
}

// Runs `body` on a new thread named `name`; false when no thread could be started.
bool start_thread(std::thread& thread, const char* name, std::function<void()> body) {
  try {
    thread = std::thread([name, body = std::move(body)] {
      name_this_thread(name);
      run_thread_body(name, body);
    });
    return true;
  } catch (const std::exception& e) {
    log_client_error(std::string("Unable to start ") + name + ": " + e.what(), SOURCE);
    return false;
  }
}

}  // namespace

NetworkWatcher::NetworkWatcher(Hooks hooks) : NetworkWatcher(std::move(hooks), Options{}) {}

NetworkWatcher::NetworkWatcher(Hooks hooks, Options options)
    : NetworkWatcher(std::move(hooks), std::move(options), make_network_change_monitor()) {}

NetworkWatcher::NetworkWatcher(Hooks hooks, Options options,
                               std::unique_ptr<NetworkChangeMonitor> monitor)
    : hooks_(std::move(hooks)), options_(std::move(options)), monitor_(std::move(monitor)) {
  if (!options_.now) options_.now = [] { return Clock::now(); };
  if (!hooks_.has_internet) {
    // The lambda keeps `this`, which holds because the destructor joins the threads that call it
    // before any member goes.
    hooks_.has_internet = [this](Seconds timeout) { return has_internet(timeout, &stopping_); };
  }
  if (!hooks_.auto_reconnect) {
    hooks_.auto_reconnect = [saved = std::make_shared<SavedSwitch>("auto_reconnect", false)] {
      return saved->on();
    };
  }
  if (!hooks_.has_network)
    hooks_.has_network = [connect = bool(hooks_.connect)] { return connect; };
  // A null argument is replaced here, as stop and _pause_for_retry use monitor_ without a check.
  if (!monitor_) monitor_ = make_network_change_monitor();
}

NetworkWatcher::~NetworkWatcher() {
  stop();
  // The watch thread first: it is the only one that starts a worker, and a worker is the only
  // one that starts a connect thread.
  if (watch_thread_.joinable()) watch_thread_.join();
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined after it: the worker's last step locks mutex_ itself, so
    // a join under the lock could wait for ever.
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
  std::vector<ConnectThread> connects;
  {
    std::lock_guard lock(mutex_);
    connects = std::move(connect_threads_);
  }
  for (auto& connect : connects) {
    if (connect.thread.joinable()) connect.thread.join();
  }
}

void NetworkWatcher::start() {
  std::lock_guard lock(mutex_);
  // started_ is never cleared, so a watcher that was started and stopped, or whose thread failed
  // to start, cannot be started again.
  if (started_) return;
  started_ = true;
  running_ = true;
  if (!start_thread(watch_thread_, WATCH_THREAD, [this] { _watch_loop(); })) running_ = false;
}

void NetworkWatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex so that a thread between testing its wait condition and falling
    // asleep cannot miss the notification below.
    running_ = false;
    stopping_ = true;
  }
  wake_.notify_all();
  monitor_->stop();
}

void NetworkWatcher::mark_connected() {
  const auto now = Clock::now();
  _reset([this, now] {
    connected_once_ = true;
    intentional_disconnect_ = false;
    // A greeting on a connection the watcher did not make (the first one) starts its life.
    if (!connection_began_) connection_began_ = now;
  });
}

void NetworkWatcher::mark_intentional_disconnect() {
  _reset([this] {
    intentional_disconnect_ = true;
    connection_began_.reset();
    short_connections_ = 0;
    short_run_announced_ = false;
  });
}

void NetworkWatcher::suspend_reconnect(Seconds seconds) {
  const auto until = options_.now() + std::chrono::duration_cast<Clock::duration>(seconds);
  _reset([this, until] {
    suspended_until_ = suspended_until_ ? std::max(*suspended_until_, until) : until;
    // The connection ends because the server moves it: no sign of a failing server.
    connection_began_.reset();
  });
}

Seconds NetworkWatcher::retry_delay_now() {
  std::lock_guard lock(mutex_);
  return _retry_delay_locked();
}

Seconds NetworkWatcher::_retry_delay_locked() const {
  const double first = options_.retry_delay.count();
  const double most = std::max(first, options_.max_retry_delay.count());
  double delay = first;
  for (int i = 0; i < short_connections_ && delay < most; ++i) delay *= 2;
  return Seconds(std::min(delay, most));
}

void NetworkWatcher::_connection_gone_locked(Clock::time_point now) {
  if (!connection_began_) return;
  const bool lasted = now - *connection_began_ >=
                      std::chrono::duration_cast<Clock::duration>(options_.lasting_connection);
  connection_began_.reset();
  if (lasted) {
    short_connections_ = 0;
    short_run_announced_ = false;
  } else if (short_connections_ < 64) {
    ++short_connections_;
  }
}

void NetworkWatcher::_connection_seen_locked(Clock::time_point now) {
  if (!connection_began_) connection_began_ = now;
  if (now - *connection_began_ >=
      std::chrono::duration_cast<Clock::duration>(options_.lasting_connection)) {
    short_connections_ = 0;
    short_run_announced_ = false;
  }
}

void NetworkWatcher::settings_changed() {
  {
    std::lock_guard lock(mutex_);
    // Raises wakes_ alone: this ends _sleep_unless_woken, while _sleep and the worker's retry
    // pause run on.
    ++wakes_;
  }
  wake_.notify_all();
}

void NetworkWatcher::_reset(const std::function<void()>& change) {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
    internet_failures_ = 0;
    server_failures_ = 0;
    loss_announced_ = false;
    // The attempt under way is not interrupted, only no longer counted, so the worker may start
    // another beside it.
    connect_in_flight_ = false;
    ++connect_ticket_;
    ++resets_;
    change();
    retry_wake_ = true;
  }
  wake_.notify_all();
}

bool NetworkWatcher::_should_watch() {
  // The hook is asked before the lock is taken: mutex_ is not recursive, so a hook that calls back
  // into the watcher would otherwise deadlock.
  const bool auto_reconnect = answer(hooks_.auto_reconnect);
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  if (!running_ || !connected_once_ || intentional_disconnect_ || !auto_reconnect) return false;
  return !suspended_until_ || now >= *suspended_until_;
}

bool NetworkWatcher::_server_connected() { return answer(hooks_.is_connected); }

bool NetworkWatcher::_probe() { return answer(hooks_.has_internet, options_.internet_timeout); }

bool NetworkWatcher::_sleep(Seconds duration) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this] { return !running_; });
  return running_;
}

bool NetworkWatcher::_sleep_unless_woken(Seconds duration, unsigned long long seen) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, duration, [this, seen] { return !running_ || wakes_ != seen; });
  return running_;
}

bool NetworkWatcher::_suspended() {
  const auto now = options_.now();
  std::lock_guard lock(mutex_);
  return suspended_until_ && now < *suspended_until_;
}

void NetworkWatcher::_watch_loop() {
  for (;;) {
    unsigned long long seen = 0;
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      seen = wakes_;
    }
    if (!_should_watch()) {
      // Nothing changes this answer but the calls that wake the watcher (the setting's toggle
      // among them) or, for a suspension, the clock: an idle client need not wake every check
      // interval to hear the same answer.
      const bool by_the_clock = _suspended();
      if (!_sleep_unless_woken(by_the_clock ? options_.check_interval : options_.idle_recheck,
                               seen)) {
        return;
      }
      continue;
    }

    unsigned long long epoch = 0;
    {
      std::lock_guard lock(mutex_);
      epoch = resets_;
    }
    const bool online = _probe();
    bool stale = false;
    bool internet_down = false;
    {
      std::lock_guard lock(mutex_);
      // A reset during the probe (a greeting, a wanted disconnect) makes its result old news.
      stale = resets_ != epoch;
      if (!stale) internet_failures_ = online ? 0 : internet_failures_ + 1;
      internet_down = internet_failures_ >= options_.internet_fail_threshold;
    }

    if (stale) {
    } else if (internet_down) {
      _announce_loss();
      _ensure_reconnect_worker();
    } else if (_server_connected()) {
      std::lock_guard lock(mutex_);
      internet_failures_ = 0;
      server_failures_ = 0;
      loss_announced_ = false;
      _connection_seen_locked(Clock::now());
    } else {
      bool lost = false;
      {
        std::lock_guard lock(mutex_);
        _connection_gone_locked(Clock::now());
        if (resets_ == epoch) lost = ++server_failures_ >= options_.server_fail_threshold;
      }
      if (lost) {
        _announce_loss();
        _ensure_reconnect_worker();
      }
    }
    if (!_sleep(options_.check_interval)) return;
  }
}

void NetworkWatcher::_announce_loss() {
  {
    std::lock_guard lock(mutex_);
    if (loss_announced_) return;
    loss_announced_ = true;
    // A server that greets and closes starts a new episode with every greeting; the player
    // hears of the run once, until a connection lasts.
    if (short_run_announced_) return;
    short_run_announced_ = true;
  }
  if (answer(hooks_.is_closing) || !hooks_.safe_call_after || !hooks_.announce) return;
  answer(hooks_.safe_call_after,
         [announce = hooks_.announce] { announce(std::string(AUTO_RECONNECT_ANNOUNCEMENT)); });
}

void NetworkWatcher::_ensure_reconnect_worker() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  if (worker_alive_) {
    retry_wake_ = true;
    wake_.notify_all();
    return;
  }
  // Not alive means its body has ended, so this join does not wait for anything.
  if (worker_.joinable()) worker_.join();
  retry_wake_ = false;
  // mutex_ is held while the thread starts, so its closing worker_alive_ = false cannot come
  // before this assignment and be overwritten by it.
  worker_alive_ = start_thread(worker_, WORKER_THREAD, [this] {
    run_thread_body(WORKER_THREAD, [this] { _reconnect_loop(); });
    std::lock_guard end(mutex_);
    worker_alive_ = false;
  });
}

void NetworkWatcher::_reconnect_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
    }
    if (!_should_watch()) return;
    if (_server_connected()) {
      // While the internet is confirmed down a connection that still looks good proves
      // nothing, and ending the episode here would announce the same loss again at the next
      // check.
      std::lock_guard lock(mutex_);
      if (internet_failures_ < options_.internet_fail_threshold) loss_announced_ = false;
      return;
    }
    const bool online = _probe();
    {
      std::lock_guard lock(mutex_);
      internet_failures_ = online ? 0 : internet_failures_ + 1;
      _connection_gone_locked(Clock::now());
    }
    _schedule_connect();
    _pause_for_retry();
  }
}

void NetworkWatcher::_schedule_connect() {
  if (!answer(hooks_.has_network)) return;
  std::lock_guard lock(mutex_);
  if (!running_ || connect_in_flight_) return;
  // Threads whose attempt has ended are joined here; their bodies are over.
  std::erase_if(connect_threads_, [](ConnectThread& connect) {
    if (!*connect.done) return false;
    if (connect.thread.joinable()) connect.thread.join();
    return true;
  });
  connect_in_flight_ = true;
  const unsigned long long ticket = ++connect_ticket_;
  ConnectThread connect{std::thread(), std::make_shared<bool>(false)};
  const bool started =
      start_thread(connect.thread, CONNECT_THREAD, [this, ticket, done = connect.done] {
        bool made = false;
        if (_should_watch()) {
          try {
            const auto before = hooks_.connections_made ? hooks_.connections_made() : 0;
            if (hooks_.connect) hooks_.connect();
            made = hooks_.connections_made ? hooks_.connections_made() != before
                                           : _server_connected();
          } catch (...) {
            log_client_error("Reconnect attempt failed: " + what_of(std::current_exception()),
                             SOURCE);
          }
        }
        std::lock_guard end(mutex_);
        if (made) connection_began_ = Clock::now();
        // A reset meanwhile may have let a newer attempt start; its mark is not ours to clear.
        if (connect_ticket_ == ticket) connect_in_flight_ = false;
        *done = true;
      });
  if (started) {
    connect_threads_.push_back(std::move(connect));
  } else {
    connect_in_flight_ = false;
  }
}

void NetworkWatcher::_pause_for_retry() {
  Seconds delay{};
  bool backing_off = false;
  {
    std::lock_guard lock(mutex_);
    delay = _retry_delay_locked();
    backing_off = short_connections_ > 0;
  }
  if (backing_off) {
    const double now_s = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    const auto entry = backoff_log_.admit(
        "short connections",
        "Connections to the server keep ending within seconds; the next attempt in " +
            std::to_string(static_cast<long>(delay.count())) + " s",
        now_s);
    if (entry) log_client_error(*entry, SOURCE);
  }
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
  std::unique_lock lock(mutex_);
  while (running_) {
    const auto now = Clock::now();
    if (now >= deadline) return;
    const auto step = std::min<Clock::duration>(
        deadline - now, std::chrono::duration_cast<Clock::duration>(options_.retry_wake_step));
    // While the server keeps ending connections, neither a check that finds it still gone
    // nor its next greeting brings the attempt forward: that is what dialled it every few
    // seconds, and some greetings and closes three milliseconds apart.
    if (wake_.wait_for(lock, step, [this] { return retry_wake_ || !running_; })) {
      retry_wake_ = false;
      if (!running_ || !backing_off) return;
      continue;
    }
    if (backing_off) continue;
    lock.unlock();
    const bool changed = monitor_->wait_changed_or_timeout(Seconds::zero());
    lock.lock();
    if (changed) return;
  }
}

}  // namespace quorinth
