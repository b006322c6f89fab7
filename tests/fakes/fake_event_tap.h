#pragma once
// The system's key event tap for the macOS Control-key monitor: its run loop delivers, on the
// monitor's own thread, the events a test pushes, and it records what the monitor asked of it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/speech/control_key_monitor.h"

namespace quorinth::testing {

// An event tap whose run loop delivers the events a test pushes, on the monitor's thread.
class FakeTapSystem final : public KeyEventTapSystem {
 public:
  class Tap final : public KeyEventTap {
   public:
    Tap(FakeTapSystem& system, std::function<void(bool)> handler)
        : system_(system), handler_(std::move(handler)) {}
    void enable() override {
      std::lock_guard lock(system_.mutex);
      system_.enabled = true;
    }
    void run() override {
      std::unique_lock lock(system_.mutex);
      for (;;) {
        system_.changed.wait(lock, [&] { return system_.stopped || !system_.events.empty(); });
        if (system_.stopped) return;
        const bool control = system_.events.front();
        system_.events.pop_front();
        lock.unlock();
        handler_(control);
        lock.lock();
        ++system_.handled;
        system_.changed.notify_all();
      }
    }
    void disable() override {
      std::lock_guard lock(system_.mutex);
      system_.enabled = false;
      if (!system_.disable_error.empty()) throw std::runtime_error(system_.disable_error);
    }
    void stop_running() override {
      {
        std::lock_guard lock(system_.mutex);
        system_.stopped = true;
      }
      system_.changed.notify_all();
    }

   private:
    FakeTapSystem& system_;
    std::function<void(bool)> handler_;
  };

  bool trusted_for_accessibility_with_prompt() override {
    ++trust_questions;
    if (!trust_error.empty()) throw std::runtime_error(trust_error);
    return trusted;
  }
  std::unique_ptr<KeyEventTap> create_listen_only_tap(EventTapLevel level,
                                                      std::function<void(bool)> on_event) override {
    std::lock_guard lock(mutex);
    levels_tried.push_back(level);
    monitor_thread = std::this_thread::get_id();
    if (level == EventTapLevel::hid && !allow_hid) return nullptr;
    if (level == EventTapLevel::session && !allow_session) return nullptr;
    return std::make_unique<Tap>(*this, std::move(on_event));
  }

  // Delivers the events on the monitor thread and waits until they are handled.
  bool deliver(std::vector<bool> controls) {
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 2s, [&] { return enabled; })) return false;
    const int target = handled + static_cast<int>(controls.size());
    events.insert(events.end(), controls.begin(), controls.end());
    changed.notify_all();
    return changed.wait_for(lock, 2s, [&] { return handled >= target; });
  }

  bool trusted = true;
  std::string trust_error;
  std::string disable_error;
  bool allow_hid = true;
  bool allow_session = true;
  int trust_questions = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<EventTapLevel> levels_tried;
  std::thread::id monitor_thread;
  std::deque<bool> events;
  bool enabled = false;
  bool stopped = false;
  int handled = 0;
};

}  // namespace quorinth::testing
