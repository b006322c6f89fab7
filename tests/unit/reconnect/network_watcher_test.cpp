#include "core/reconnect/network_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Network changes as Windows would report them; this machine has no such facility.
class ScriptedNetworkChanges final : public NetworkChangeMonitor {
 public:
  bool supported() const override { return true; }
  bool wait_changed_or_timeout(std::chrono::duration<double> timeout) override {
    std::unique_lock lock(mutex_);
    changed_signal_.wait_for(lock, timeout, [this] { return changed_; });
    return std::exchange(changed_, false);
  }
  void stop() override {}
  void signal() {
    std::lock_guard lock(mutex_);
    changed_ = true;
    changed_signal_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_signal_;
  bool changed_ = false;
};

// The application's side of the watcher: a connection that can be dropped and reconnected,
// the setting, the interface thread and the announcements. The internet probe is the real one,
// pointed at a loopback listener, unless a test scripts it.
class network_watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_as_app_dir(dir_.path());
    testing::write_file(dir_ / "settings.json", R"({"internet_probe_targets": [["127.0.0.1", )" +
                                                    std::to_string(internet_.port()) + "]]}");
    options_.check_interval = 2ms;
    options_.idle_recheck = 2ms;
    options_.retry_delay = 5ms;
    options_.internet_timeout = 2s;
    options_.retry_wake_step = 1ms;
    // Every connection lasts, unless a test of the back-off says otherwise.
    options_.lasting_connection = 0ms;
    options_.now = [this] { return NetworkWatcher::Clock::time_point(clock_ms_.load() * 1ms); };
  }

  NetworkWatcher::Hooks hooks() {
    NetworkWatcher::Hooks h;
    h.has_network = [] { return true; };
    h.is_connected = [this] { return connected_.load(); };
    h.connect = [this] {
      if (connected_) return;  // as the real connection does
      {
        std::lock_guard lock(mutex_);
        attempt_times_.push_back(std::chrono::steady_clock::now());
      }
      const int attempt = ++connect_calls_;
      if (connect_gate_) connect_gate_();
      if (attempt >= succeed_on_attempt_) connected_ = true;
    };
    h.auto_reconnect = [this] {
      ++checks_;
      return auto_reconnect_.load();
    };
    h.is_closing = [] { return false; };
    h.safe_call_after = [](std::function<void()> work) {
      work();
      return true;
    };
    h.announce = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      announcements_.push_back(text);
      probes_at_announcement_.push_back(probes_.load());
    };
    h.has_internet = [this](Seconds timeout) -> bool {
      const int index = probes_++;
      if (index < static_cast<int>(probe_script_.size())) return probe_script_[index];
      return probe_script_.empty() ? has_internet(timeout) : false;
    };
    return h;
  }

  std::vector<std::string> announcements() {
    std::lock_guard lock(mutex_);
    return announcements_;
  }
  // The time between one connect attempt and the next, in milliseconds.
  std::vector<double> attempt_gaps_ms() {
    std::lock_guard lock(mutex_);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < attempt_times_.size(); ++i) {
      gaps.push_back(
          std::chrono::duration<double, std::milli>(attempt_times_[i] - attempt_times_[i - 1])
              .count());
    }
    return gaps;
  }
  std::vector<int> probes_at_announcement() {
    std::lock_guard lock(mutex_);
    return probes_at_announcement_;
  }
  // Lets the watcher run through `count` more checks.
  void let_checks_pass(int count) {
    const int target = checks_ + count;
    ASSERT_TRUE(eventually([&] { return checks_ >= target; }));
  }

  testing::TempDir dir_;
  testing::Listener internet_;
  NetworkWatcher::Options options_;
  std::atomic<long long> clock_ms_{1'000'000};
  std::atomic<bool> connected_{true};
  std::atomic<bool> auto_reconnect_{true};
  std::atomic<int> connect_calls_{0};
  int succeed_on_attempt_ = 1;
  std::function<void()> connect_gate_;
  std::atomic<int> checks_{0};
  std::atomic<int> probes_{0};
  std::vector<bool> probe_script_;
  std::mutex mutex_;
  std::vector<std::string> announcements_;
  std::vector<int> probes_at_announcement_;
  std::vector<std::chrono::steady_clock::time_point> attempt_times_;
};

const std::vector<std::string> ONE_ANNOUNCEMENT = {"*** Auto reconnect in progress... ***"};

TEST_F(network_watcher, a_server_close_without_a_marker_is_announced_once_and_reconnected) {
  succeed_on_attempt_ = 3;
  NetworkWatcher watcher(hooks(), options_);
  watcher.start();
  watcher.mark_connected();
  let_checks_pass(3);
  EXPECT_EQ(connect_calls_, 0);

  connected_ = false;
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
  EXPECT_EQ(connect_calls_, 3);
  let_checks_pass(10);
  EXPECT_EQ(announcements(), ONE_ANNOUNCEMENT);
  EXPECT_EQ(connect_calls_, 3);

  // The greeting of the new connection ends the episode; the next loss is a new one.
  watcher.mark_connected();
  connected_ = false;
  ASSERT_TRUE(eventually([&] { return announcements().size() == 2; }));
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
}

// Servers that accept and close, or greet and close: each attempt makes a connection that ends
// at once. The wait before the next attempt doubles up to its ceiling, whatever checks and
// greetings come meanwhile, and the player hears of it once.
TEST_F(network_watcher, connections_that_keep_ending_at_once_double_the_wait_and_are_told_once) {
  for (const bool greets : {false, true}) {
    SCOPED_TRACE(greets ? "greets and closes" : "accepts and closes");
    options_.lasting_connection = 1h;
    options_.retry_delay = 10ms;
    options_.max_retry_delay = 80ms;
    options_.server_fail_threshold = 1;
    connect_calls_ = 0;
    {
      std::lock_guard lock(mutex_);
      attempt_times_.clear();
      announcements_.clear();
    }
    std::atomic<unsigned long long> made{0};
    NetworkWatcher* watching = nullptr;
    connect_gate_ = [&] {
      ++made;
      if (greets) watching->mark_connected();
    };
    succeed_on_attempt_ = 1 << 30;
    connected_ = false;
    auto h = hooks();
    h.connections_made = [&] { return made.load(); };
    NetworkWatcher watcher(h, options_);
    watching = &watcher;
    watcher.mark_connected();
    watcher.start();
    ASSERT_TRUE(eventually([&] { return connect_calls_ >= 7; }));
    watcher.stop();
    const std::vector<double> gaps = attempt_gaps_ms();
    const std::vector<double> at_least = {20, 40, 80, 80, 80, 80};
    for (std::size_t i = 0; i < at_least.size(); ++i) {
      EXPECT_GE(gaps[i], at_least[i] * 0.95) << "gap " << i;
    }
    EXPECT_EQ(announcements(), ONE_ANNOUNCEMENT);
    EXPECT_EQ(watcher.retry_delay_now(), options_.max_retry_delay);
  }
}

TEST_F(network_watcher, a_connection_that_lasts_ends_the_back_off_and_the_next_loss_is_told_again) {
  options_.lasting_connection = 100ms;
  options_.retry_delay = 5ms;
  options_.max_retry_delay = 1h;
  options_.server_fail_threshold = 1;
  std::atomic<unsigned long long> made{0};
  succeed_on_attempt_ = 4;
  connect_gate_ = [&] { ++made; };
  connected_ = false;
  auto h = hooks();
  h.connections_made = [&] { return made.load(); };
  NetworkWatcher watcher(h, options_);
  watcher.mark_connected();
  watcher.start();
  // Three connections ended at once; the fourth stays.
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
  EXPECT_EQ(watcher.retry_delay_now(), 5ms * 16);
  ASSERT_TRUE(eventually([&] { return watcher.retry_delay_now() == 5ms; }));
  EXPECT_EQ(announcements(), ONE_ANNOUNCEMENT);
  connected_ = false;
  ASSERT_TRUE(eventually([&] { return announcements().size() == 2; }));
}

TEST_F(network_watcher, watches_nothing_unless_greeted_wanted_and_not_intentionally_left) {
  struct Row {
    const char* name;
    bool auto_reconnect;
    bool greeted;
    bool intentional;
  };
  for (const Row& row : std::vector<Row>{{"automatic reconnection off", false, true, false},
                                         {"never greeted", true, false, false},
                                         {"disconnect announced", true, true, true}}) {
    SCOPED_TRACE(row.name);
    auto_reconnect_ = row.auto_reconnect;
    connected_ = true;
    probes_ = 0;
    NetworkWatcher watcher(hooks(), options_);
    watcher.start();
    if (row.greeted) watcher.mark_connected();
    if (row.intentional) watcher.mark_intentional_disconnect();
    connected_ = false;
    let_checks_pass(20);
    EXPECT_EQ(probes_, 0);
    EXPECT_EQ(connect_calls_, 0);
    EXPECT_TRUE(announcements().empty());
  }
}

TEST_F(network_watcher, with_nothing_to_watch_it_sleeps_until_a_greeting_or_the_setting_wakes_it) {
  options_.idle_recheck = 1h;
  auto_reconnect_ = false;
  NetworkWatcher watcher(hooks(), options_);
  watcher.start();
  ASSERT_TRUE(eventually([&] { return checks_ >= 1; }));
  watcher.mark_connected();
  ASSERT_TRUE(eventually([&] { return checks_ >= 2; }));
  std::this_thread::sleep_for(50ms);  // many check intervals
  EXPECT_EQ(checks_, 2);
  EXPECT_EQ(probes_, 0);

  auto_reconnect_ = true;
  watcher.settings_changed();
  ASSERT_TRUE(eventually([&] { return probes_ >= 1; }));
}

TEST_F(network_watcher, a_redirect_suspends_reconnecting_for_thirty_seconds_despite_a_greeting) {
  NetworkWatcher watcher(hooks(), options_);
  watcher.start();
  watcher.mark_connected();
  watcher.suspend_reconnect();
  watcher.mark_connected();
  connected_ = false;
  let_checks_pass(20);
  clock_ms_ += 29'999;
  let_checks_pass(20);
  EXPECT_EQ(connect_calls_, 0);
  EXPECT_TRUE(announcements().empty());

  clock_ms_ += 1;
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
  EXPECT_EQ(announcements(), ONE_ANNOUNCEMENT);
}

TEST_F(network_watcher, failed_probes_confirm_the_loss_only_when_consecutive) {
  // Only the probes can confirm this loss: the server count would take a hundred checks.
  options_.server_fail_threshold = 100;
  probe_script_ = {false, false, true, false, false, false};
  connected_ = false;
  NetworkWatcher watcher(hooks(), options_);
  watcher.mark_connected();
  watcher.start();
  ASSERT_TRUE(eventually([&] { return !announcements().empty(); }));
  EXPECT_EQ(probes_at_announcement(), std::vector<int>{6});
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
}

TEST_F(network_watcher, a_connection_made_while_the_probe_targets_stay_silent_is_announced_once) {
  // A firewall that blocks the probe targets but not the game server: once the connection is
  // back, the failing probes must not start a new episode at every check.
  probe_script_ = {false};
  connected_ = false;
  NetworkWatcher watcher(hooks(), options_);
  watcher.mark_connected();
  watcher.start();
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
  let_checks_pass(30);
  EXPECT_EQ(announcements(), ONE_ANNOUNCEMENT);
  EXPECT_EQ(connect_calls_, 1);
}

TEST_F(network_watcher, a_slow_connect_attempt_is_never_doubled) {
  std::mutex gate;
  connect_gate_ = [&gate] { std::lock_guard pass(gate); };
  NetworkWatcher watcher(hooks(), options_);
  std::unique_lock closed(gate);  // released before the watcher waits for its threads
  watcher.start();
  watcher.mark_connected();
  connected_ = false;
  ASSERT_TRUE(eventually([&] { return connect_calls_ == 1; }));
  const int probes = probes_;
  ASSERT_TRUE(eventually([&] { return probes_ >= probes + 20; }));
  EXPECT_EQ(connect_calls_, 1);
  closed.unlock();
  ASSERT_TRUE(eventually([&] { return connected_.load(); }));
  EXPECT_EQ(connect_calls_, 1);
}

TEST_F(network_watcher, stopping_cuts_a_probe_of_silent_targets_short) {
  testing::SilentListener silent;
  testing::write_file(dir_ / "settings.json", R"({"internet_probe_targets": [["127.0.0.1", )" +
                                                  std::to_string(silent.port()) + "]]}");
  options_.internet_timeout = 20s;
  auto watching = hooks();
  watching.has_internet = nullptr;  // the built-in probe, which only the watcher can stop
  connected_ = false;
  auto watcher = std::make_unique<NetworkWatcher>(std::move(watching), options_);
  watcher->mark_connected();
  watcher->start();
  ASSERT_TRUE(eventually([&] { return checks_ >= 1; }));
  std::this_thread::sleep_for(100ms);  // into the probe, which would wait for twenty seconds

  const auto started = std::chrono::steady_clock::now();
  watcher.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(network_watcher, a_network_change_ends_the_pause_between_attempts) {
  options_.retry_delay = 1h;
  options_.check_interval = 1h;
  options_.server_fail_threshold = 1;
  succeed_on_attempt_ = 2;
  auto changes = std::make_unique<ScriptedNetworkChanges>();
  ScriptedNetworkChanges& network = *changes;
  std::atomic<int> attempts_ended{0};
  connect_gate_ = [&] { ++attempts_ended; };
  connected_ = false;
  NetworkWatcher watcher(hooks(), options_, std::move(changes));
  watcher.mark_connected();
  watcher.start();
  ASSERT_TRUE(eventually([&] { return attempts_ended == 1; }));
  // Without a change the worker would now wait an hour.
  ASSERT_TRUE(eventually([&] {
    network.signal();
    return connected_.load();
  }));
  EXPECT_EQ(connect_calls_, 2);
}

}  // namespace
}  // namespace quorinth
