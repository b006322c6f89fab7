#pragma once
// Automatic reconnection: notices by itself that the game server connection was lost without
// the server announcing it, says so once per episode, and keeps trying to connect again until
// the server counts as connected. A server that keeps ending its connections within seconds
// (it accepts and closes, or greets and closes) is not dialled every few seconds for as long as
// it does so: while connections end before they have lasted Options::lasting_connection, each
// one doubles the wait before the next attempt, from the retry delay up to
// Options::max_retry_delay; such an episode is announced once and logged through a repeat
// limiter, and a connection that lasts ends it. A lost internet (several failed probes in a row) is told
// from a lost server (several checks in a row without a connection). Nothing is watched until
// the server has greeted the client once, after a wanted disconnect, while a redirect
// suspension lasts, or while automatic reconnection is off.
//
// Threads: the owner calls start, stop and the destructor from the interface thread;
// mark_connected, mark_intentional_disconnect and suspend_reconnect come from the interface
// thread and the connection's receiving thread. The watcher runs a watch thread
// ("NetworkWatcher"), at most one reconnect worker ("ReconnectWorker") and at most one connect
// thread in flight ("ReconnectConnect"); every hook below is called from one of those, except
// announce, which runs wherever safe_call_after runs it (the interface thread). No lock of the
// watcher is held while a hook runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/logs/repeat_limiter.h"
#include "core/reconnect/internet_probe.h"
#include "core/reconnect/network_change.h"

namespace quorinth {

inline constexpr std::string_view AUTO_RECONNECT_ANNOUNCEMENT =
    "*** Auto reconnect in progress... ***";

class NetworkWatcher {
 public:
  using Clock = std::chrono::steady_clock;

  struct Hooks {
    // Whether a connection object exists yet; without one no connect is scheduled.
    std::function<bool()> has_network;
    // The connection object reports connected and holds a socket.
    std::function<bool()> is_connected;
    // One connect attempt of the connection object; returns when it has succeeded or failed.
    std::function<void()> connect;
    // How many connections the connection object has made so far; a connect that raised it made
    // one, however soon the server closed it again. Empty: a connect made one when the server
    // counts as connected right after it.
    std::function<unsigned long long()> connections_made;
    // The "auto_reconnect" setting, read at every check.
    std::function<bool()> auto_reconnect;
    // The application is shutting down: nothing more is handed to the interface thread.
    std::function<bool()> is_closing;
    // Hands work to the interface thread; false when it was not scheduled.
    std::function<bool(std::function<void()>)> safe_call_after;
    // Shows and speaks a text in order with the server's output (announce_to_screen_reader
    // with update_output on). Called through safe_call_after.
    std::function<void(const std::string& text)> announce;
    // The internet probe; has_internet with the configured targets when empty, which stop()
    // cuts short.
    std::function<bool(Seconds timeout)> has_internet;
  };

  struct Options {
    Seconds retry_delay{6.0};     // pause between reconnect attempts
    Seconds check_interval{2.0};  // pause between checks of the watch loop
    Seconds internet_timeout = DEFAULT_INTERNET_TIMEOUT;
    int internet_fail_threshold = 3;
    int server_fail_threshold = 2;
    Seconds retry_wake_step{0.5};  // how often a paused worker looks for a network change
    // How often a watcher with nothing to watch (never greeted, left on purpose, automatic
    // reconnection off) looks again by itself; a greeting, a wanted disconnect and
    // settings_changed wake it at once. A redirect suspension is still looked at every
    // check_interval, as its end comes by the clock.
    Seconds idle_recheck{30.0};
    // A connection that ends sooner than this doubles the wait before the next attempt, up to
    // max_retry_delay; one that lasts this long brings the wait back to retry_delay.
    Seconds lasting_connection{30.0};
    Seconds max_retry_delay{240.0};
    // Monotonic time for the redirect suspension; steady_clock when empty.
    std::function<Clock::time_point()> now;
  };

  static constexpr Seconds DEFAULT_SUSPEND{30.0};

  // Creates and starts the network-change monitor of this platform.
  explicit NetworkWatcher(Hooks hooks);
  NetworkWatcher(Hooks hooks, Options options);
  NetworkWatcher(Hooks hooks, Options options, std::unique_ptr<NetworkChangeMonitor> monitor);
  // Stops, then waits for the watcher's threads: the watch loop and the worker end at their
  // next check (the built-in probe gives up at once), a connect attempt when the connection
  // gives up.
  ~NetworkWatcher();

  NetworkWatcher(const NetworkWatcher&) = delete;
  NetworkWatcher& operator=(const NetworkWatcher&) = delete;

  // Starts the watch thread; later calls do nothing.
  void start();
  // Ends the watch loop and the reconnect worker and stops the network-change monitor. Does
  // not wait.
  void stop();

  // The server greeted the client: the connection is good; an episode ends.
  void mark_connected();
  // The connection is ending as wanted; nothing is watched until the next greeting.
  void mark_intentional_disconnect();
  // No watching and no reconnect attempt for `seconds`; a greeting does not shorten it.
  void suspend_reconnect(Seconds seconds = DEFAULT_SUSPEND);
  // The "auto_reconnect" setting may have changed: a watcher with nothing to watch looks again
  // at once.
  void settings_changed();

  // The wait before the next reconnect attempt, as the connections so far have earned it.
  Seconds retry_delay_now();

 private:
  struct ConnectThread {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under mutex_
  };

  void _watch_loop();
  void _reconnect_loop();
  bool _should_watch();
  bool _server_connected();
  bool _probe();
  void _announce_loss();
  // With the mutex held: the connection seen last is gone, or still there at `now`.
  void _connection_gone_locked(Clock::time_point now);
  void _connection_seen_locked(Clock::time_point now);
  Seconds _retry_delay_locked() const;
  void _ensure_reconnect_worker();
  void _schedule_connect();
  void _pause_for_retry();
  // Runs `change` and the common reset under the mutex, then wakes the worker.
  void _reset(const std::function<void()>& change);
  // Waits up to `duration` or until stopped; false once stopped.
  bool _sleep(Seconds duration);
  // As _sleep, but also ends when something has woken the watcher since `seen` (wakes_).
  bool _sleep_unless_woken(Seconds duration, unsigned long long seen);
  bool _suspended();

  Hooks hooks_;
  Options options_;
  std::unique_ptr<NetworkChangeMonitor> monitor_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  bool started_ = false;
  bool running_ = false;
  bool connected_once_ = false;
  bool intentional_disconnect_ = false;
  std::optional<Clock::time_point> suspended_until_;
  int internet_failures_ = 0;
  int server_failures_ = 0;
  bool loss_announced_ = false;
  // The back-off: when the connection seen last began, how many in a row ended before they
  // had lasted, and whether this run of short connections has been announced.
  std::optional<Clock::time_point> connection_began_;
  int short_connections_ = 0;
  bool short_run_announced_ = false;
  RepeatLimiter backoff_log_;
  bool connect_in_flight_ = false;
  unsigned long long connect_ticket_ = 0;  // which attempt the in-flight mark belongs to
  unsigned long long resets_ = 0;          // a probe result from before a reset is stale
  bool retry_wake_ = false;
  unsigned long long wakes_ = 0;  // counts resets and settings changes
  bool worker_alive_ = false;
  std::atomic<bool> stopping_{false};  // read by the built-in probe without the mutex
  std::thread watch_thread_;
  std::thread worker_;
  std::vector<ConnectThread> connect_threads_;
};

}  // namespace quorinth
