#pragma once
// A ClientNetwork wired to test doubles of the rest of the client: an interface thread that
// runs posted and delayed work, a queue that collects batches, and recorders for the watcher's
// hooks, the internet probe and the offline dialog. The application directory is a fresh
// folder, so the error log and the session log are the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/client_state.h"
#include "core/net/client_network.h"
#include "loopback_server.h"
#include "temp_dir.h"

namespace quorinth::testing {

class UiThread {
 public:
  UiThread();
  ~UiThread();
  bool post(std::function<void()> work, milliseconds delay = milliseconds(0));
  // Refuses new work, drops what is queued and waits for the running piece to end.
  void stop();
  bool wait_idle(milliseconds timeout = kDeadline);
  bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> queue_;
  bool busy_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

class ClientHarness {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    int ssl_port = 0;
    ClientNetwork::Seconds timeout = ClientNetwork::CONNECT_TIMEOUT;
    std::string auto_login;
    bool tls_required = false;  // the session was reached over verified TLS before
  };

  explicit ClientHarness(Options options);
  ~ClientHarness();

  ClientNetwork& net() { return *net_; }
  UiThread& ui() { return ui_; }
  ClientState& state() { return state_; }

  // The next batch the receiving thread queued, in order.
  std::optional<std::vector<std::string>> next_batch(milliseconds timeout = kDeadline);
  // Lines of following batches until `count` have come.
  std::vector<std::string> collect_lines(std::size_t count, milliseconds timeout = kDeadline);
  bool no_batch_pending();

  int error_entries_with(std::string_view text) const;

  // Moves the connection's monotonic clock forward.
  void advance_clock(double seconds) { clock_offset_.store(clock_offset_.load() + seconds); }

  std::vector<std::string> announced() {
    std::lock_guard lock(mutex_);
    return announced_;
  }
  // What the not-encrypted and downgrade hooks were given, in order.
  std::vector<std::string> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // The hosts tls_verified named, in order.
  std::vector<std::string> verified_hosts() {
    std::lock_guard lock(mutex_);
    return verified_hosts_;
  }
  // The source of every batch queued so far, in order.
  std::vector<LineSource> sources() {
    std::lock_guard lock(mutex_);
    return {sources_.begin(), sources_.end()};
  }

  std::atomic<int> intentional_disconnects{0};
  std::atomic<int> connections_opened{0};
  std::atomic<int> losses{0};
  std::atomic<int> failed_first_connects{0};
  std::atomic<int> failed_reconnects{0};
  std::atomic<int> suspensions{0};
  std::atomic<double> last_suspension{0};
  std::atomic<bool> internet{true};
  std::atomic<int> internet_probes{0};
  std::atomic<int> prompts{0};
  // Answers the offline dialog on the interface thread; Cancel when empty.
  std::function<bool()> prompt_answer;
  // Replaces the batch queue: returns what the queue would answer.
  std::function<bool(const std::vector<std::string>&)> queue_override;
  std::atomic<int> auto_login_delay_ms{-1};
  std::atomic<int> not_encrypted_notices{0};
  std::atomic<int> downgrades_refused{0};
  // Probes that ran on the interface thread, which must never wait for one.
  std::atomic<int> probes_on_interface_thread{0};

  // While full, the receiving thread waits after each hand-over, as behind a long backlog.
  void set_hand_over_full(bool full);
  bool wait_for_waiting_readers(int count, milliseconds timeout = kDeadline);

  // Where the following attempts go, as the player's edit of the session would say.
  void set_address(ClientNetwork::Address address) {
    std::lock_guard lock(address_mutex_);
    address_ = std::move(address);
  }

 private:
  TempDir dir_;
  ClientState state_;
  UiThread ui_;
  std::atomic<double> clock_offset_{0};
  std::mutex address_mutex_;
  ClientNetwork::Address address_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::vector<std::string>> batches_;
  std::condition_variable room_;
  bool hand_over_full_ = false;
  int readers_waiting_ = 0;
  std::vector<std::string> announced_;
  std::vector<std::string> notices_;
  std::vector<std::string> verified_hosts_;
  std::deque<LineSource> sources_;
  std::unique_ptr<ClientNetwork> net_;
};

}  // namespace quorinth::testing
