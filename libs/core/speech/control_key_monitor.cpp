#include "core/speech/control_key_monitor.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"

namespace quorinth {

struct MacControlKeyMonitor::Shared {
  Shared(std::shared_ptr<KeyEventTapSystem> s, ControlKeyStop& r, Hooks h)
      : system(std::move(s)), stop_rule(r), hooks(std::move(h)) {}

  std::shared_ptr<KeyEventTapSystem> system;
  ControlKeyStop& stop_rule;
  Hooks hooks;

  // Held while an event is handled, so that stop() waits for a handler under way.
  std::mutex event_mutex;
  bool stopped = false;

  std::mutex mutex;
  std::condition_variable ended_cv;
  std::shared_ptr<KeyEventTap> tap;
  bool started = false;
  bool ended = false;
  std::thread thread;

  void say(const std::string& line) const {
    if (hooks.console_line) hooks.console_line(line);
  }

  void handle(bool control_held) {
    try {
      std::lock_guard lock(event_mutex);
      if (stopped || !control_held || !stop_rule.press()) return;
      if (hooks.interrupt_speech) hooks.interrupt_speech();
      if (hooks.post_to_interface_thread && hooks.interrupt_speech) {
        hooks.post_to_interface_thread(hooks.interrupt_speech);
      }
    } catch (const std::exception& e) {
      say(std::string("Ctrl monitor error: ") + e.what());
    } catch (...) {
      say("Ctrl monitor error: unknown error");
    }
  }

  void run(const std::shared_ptr<Shared>& self) {
    std::shared_ptr<KeyEventTap> made;
    const char* kind = "hid";
    const auto handler = [weak = std::weak_ptr<Shared>(self)](bool control_held) {
      if (auto shared = weak.lock()) shared->handle(control_held);
    };
    made = system->create_listen_only_tap(EventTapLevel::hid, handler);
    if (!made) {
      kind = "session";
      made = system->create_listen_only_tap(EventTapLevel::session, handler);
    }
    if (!made) {
      say("Failed to create event tap.");
      say("Make sure Accessibility permission is enabled.");
      return;
    }
    {
      std::lock_guard lock(mutex);
      if (stopped_now()) return;
      tap = made;
    }
    made->enable();
    say(std::string("Mac Ctrl monitor started (") + kind + ")");
    made->run();
  }

  bool stopped_now() {
    std::lock_guard lock(event_mutex);
    return stopped;
  }
};

MacControlKeyMonitor::MacControlKeyMonitor(std::shared_ptr<KeyEventTapSystem> system,
                                           ControlKeyStop& stop_rule, Hooks hooks)
    : shared_(std::make_shared<Shared>(std::move(system), stop_rule, std::move(hooks))) {}

MacControlKeyMonitor::~MacControlKeyMonitor() { stop(); }

void MacControlKeyMonitor::start() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started || !shared_->system) return;
    shared_->started = true;
  }
  try {
    if (!shared_->system->trusted_for_accessibility_with_prompt()) {
      shared_->say("Accessibility permission not granted.");
      shared_->say(
          "Allow the client in System Settings, Privacy & Security, Accessibility, then start "
          "it again.");
    }
  } catch (const std::exception& e) {
    shared_->say(std::string("Accessibility trust check failed: ") + e.what());
  }
  std::lock_guard lock(shared_->mutex);
  shared_->thread = std::thread([shared = shared_] {
    name_this_thread("MacCtrlMonitor");
    try {
      shared->run(shared);
    } catch (const std::exception& e) {
      shared->say(std::string("Event tap loop error: ") + e.what());
    } catch (...) {
      shared->say("Event tap loop error: unknown error");
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->ended = true;
    }
    shared->ended_cv.notify_all();
  });
}

void MacControlKeyMonitor::stop() {
  {
    std::lock_guard lock(shared_->event_mutex);
    shared_->stopped = true;
  }
  std::shared_ptr<KeyEventTap> tap;
  {
    std::lock_guard lock(shared_->mutex);
    tap = std::move(shared_->tap);
  }
  if (tap) {
    try {
      tap->disable();
    } catch (const std::exception& e) {
      shared_->say(std::string("Failed disabling event tap: ") + e.what());
    }
    tap->stop_running();
  }
  std::unique_lock lock(shared_->mutex);
  if (!shared_->thread.joinable()) return;
  const bool ended = shared_->ended_cv.wait_for(
      lock, std::chrono::duration<double>(STOP_WAIT_SECONDS), [this] { return shared_->ended; });
  std::thread thread = std::move(shared_->thread);
  lock.unlock();
  // A run loop that does not end keeps its thread; the thread holds what it uses.
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

void MacControlKeyMonitor::on_key_event(bool control_held) { shared_->handle(control_held); }

}  // namespace quorinth
