#include "core/speech/control_key_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_event_tap.h"
#include "manual_clock.h"

namespace quorinth {
namespace {

using testing::FakeTapSystem;

class ControlKeyMonitorTest : public ::testing::Test {
 protected:
  MacControlKeyMonitor::Hooks hooks() {
    MacControlKeyMonitor::Hooks h;
    h.interrupt_speech = [this] {
      std::lock_guard lock(mutex_);
      if (!interrupt_error_.empty()) throw std::runtime_error(interrupt_error_);
      interrupt_threads_.push_back(std::this_thread::get_id());
    };
    h.post_to_interface_thread = [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    };
    h.console_line = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      console_.push_back(line);
    };
    return h;
  }
  std::vector<std::string> console() {
    std::lock_guard lock(mutex_);
    return console_;
  }

  testing::ManualClock clock_;
  ControlKeyStop stop_rule_{clock_};
  std::shared_ptr<FakeTapSystem> taps_ = std::make_shared<FakeTapSystem>();
  std::mutex mutex_;
  std::vector<std::thread::id> interrupt_threads_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> console_;
  std::string interrupt_error_;
};

TEST_F(ControlKeyMonitorTest, control_stops_speech_on_the_monitor_thread_and_through_the_window) {
  MacControlKeyMonitor monitor(taps_, stop_rule_, hooks());
  monitor.start();
  ASSERT_TRUE(taps_->deliver({true}));
  EXPECT_EQ(console(), std::vector<std::string>{"Mac Ctrl monitor started (hid)"});
  ASSERT_EQ(interrupt_threads_.size(), 1u);
  EXPECT_EQ(interrupt_threads_[0], taps_->monitor_thread);
  EXPECT_NE(taps_->monitor_thread, std::this_thread::get_id());
  ASSERT_EQ(posted_.size(), 1u);
  posted_[0]();  // the interface thread's turn
  EXPECT_EQ(interrupt_threads_.back(), std::this_thread::get_id());

  // 0.1 s later counts as the same press; 0.2 s after that is a new one.
  clock_.advance(0.1);
  ASSERT_TRUE(taps_->deliver({true, false}));
  EXPECT_EQ(posted_.size(), 1u);
  clock_.advance(0.2);
  ASSERT_TRUE(taps_->deliver({false, true}));
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_EQ(interrupt_threads_.size(), 3u);
  monitor.stop();
}

TEST_F(ControlKeyMonitorTest, a_failing_stop_is_reported_and_the_next_press_still_works) {
  MacControlKeyMonitor monitor(taps_, stop_rule_, hooks());
  monitor.start();
  interrupt_error_ = "speech gone";
  ASSERT_TRUE(taps_->deliver({true}));
  EXPECT_EQ(console().back(), "Ctrl monitor error: speech gone");
  interrupt_error_.clear();
  clock_.advance(0.5);
  ASSERT_TRUE(taps_->deliver({true}));
  EXPECT_EQ(interrupt_threads_.size(), 1u);
  monitor.stop();
}

TEST_F(ControlKeyMonitorTest, without_permission_it_says_where_to_grant_it_and_starts_anyway) {
  taps_->trusted = false;
  taps_->allow_hid = false;
  MacControlKeyMonitor monitor(taps_, stop_rule_, hooks());
  monitor.start();
  ASSERT_TRUE(taps_->deliver({}));
  const auto lines = console();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Accessibility permission not granted.");
  EXPECT_NE(lines[1].find("System Settings, Privacy & Security, Accessibility"), std::string::npos);
  EXPECT_EQ(lines[2], "Mac Ctrl monitor started (session)");
  EXPECT_EQ(taps_->levels_tried,
            (std::vector<EventTapLevel>{EventTapLevel::hid, EventTapLevel::session}));
  EXPECT_EQ(taps_->trust_questions, 1);
  monitor.stop();
}

TEST_F(ControlKeyMonitorTest, no_tap_at_all_is_reported_and_the_thread_ends) {
  taps_->trust_error = "no answer";
  taps_->allow_hid = false;
  taps_->allow_session = false;
  MacControlKeyMonitor monitor(taps_, stop_rule_, hooks());
  monitor.start();
  monitor.stop();
  EXPECT_EQ(console(), (std::vector<std::string>{"Accessibility trust check failed: no answer",
                                                 "Failed to create event tap.",
                                                 "Make sure Accessibility permission is enabled."}));
}

TEST_F(ControlKeyMonitorTest, stopping_disables_the_tap_and_silences_later_events) {
  taps_->disable_error = "tap already gone";
  MacControlKeyMonitor monitor(taps_, stop_rule_, hooks());
  monitor.start();
  ASSERT_TRUE(taps_->deliver({}));
  monitor.stop();
  EXPECT_FALSE(taps_->enabled);
  EXPECT_TRUE(taps_->stopped) << "its run loop has ended";
  EXPECT_EQ(console().back(), "Failed disabling event tap: tap already gone");
  monitor.on_key_event(true);
  EXPECT_TRUE(interrupt_threads_.empty());
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace quorinth
