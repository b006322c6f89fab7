#pragma once
// The interface thread in a test: handed-over work and timers wait until the test runs them,
// so a test can look at the state between two turns of the event loop. The thread that made
// it counts as the interface thread.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/app/interface_thread.h"

namespace quorinth::testing {

class FakeInterfaceThread final : public InterfaceThread {
 public:
  bool safe_call_after(std::function<void()> work) override {
    if (toolkit_roads_ && is_interface_thread()) return call_later(1, std::move(work));
    std::lock_guard lock(mutex_);
    if (refusing_) return false;
    posted_.push_back(std::move(work));
    ++posted_count_;
    return true;
  }

  bool call_later(int milliseconds, std::function<void()> work) override {
    timers_.push_back(Timer{now_ms_ + milliseconds, next_timer_id_++, std::move(work)});
    delays_.push_back(milliseconds);
    return true;
  }

  bool is_interface_thread() const override { return std::this_thread::get_id() == owner_; }

  // Runs what was handed over before this call; work it hands over waits for the next turn.
  std::size_t run_posted_once() {
    std::deque<std::function<void()>> turn;
    {
      std::lock_guard lock(mutex_);
      turn.swap(posted_);
    }
    for (auto& work : turn) work();
    return turn.size();
  }

  // Turns of the event loop until nothing is handed over any more.
  void run_all_posted() {
    while (run_posted_once() > 0) {
    }
  }

  // Moves time on and fires the timers that fall due, in order.
  void advance_ms(int milliseconds) {
    const long until = now_ms_ + milliseconds;
    for (;;) {
      auto due =
          std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.id < b.id;
          });
      if (due == timers_.end() || due->due_ms > until) break;
      now_ms_ = due->due_ms;
      auto work = std::move(due->work);
      timers_.erase(due);
      work();
    }
    now_ms_ = until;
  }

  std::size_t pending_posts() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }
  std::size_t posted_count() const {
    std::lock_guard lock(mutex_);
    return posted_count_;
  }
  std::size_t pending_timers() const { return timers_.size(); }
  const std::vector<int>& timer_delays() const { return delays_; }
  // As the window layer does it: work handed over from the interface thread waits for a 1 ms
  // timer, work from another thread joins the queue, which the loop may run first.
  void use_toolkit_roads(bool on) { toolkit_roads_ = on; }
  void refuse_work(bool refusing) {
    std::lock_guard lock(mutex_);
    refusing_ = refusing;
  }

 private:
  struct Timer {
    long due_ms;
    long id;
    std::function<void()> work;
  };

  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::size_t posted_count_ = 0;
  bool refusing_ = false;
  bool toolkit_roads_ = false;
  std::vector<Timer> timers_;
  std::vector<int> delays_;
  long now_ms_ = 0;
  long next_timer_id_ = 0;
};

}  // namespace quorinth::testing
