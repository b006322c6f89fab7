#pragma once
// macOS: pressing Control anywhere on the system stops the client's speech, as it stops
// VoiceOver's own. The client speaks through the system synthesiser, which VoiceOver's
// Control does not reach, and the key may be pressed in another application. The system
// layer supplies the event tap; the decisions are here.
//
// Threads: start and stop on the interface thread. The monitor's thread "MacCtrlMonitor" makes
// the tap, runs its run loop and gets the key events; speech is stopped from that thread and
// once more through the interface thread.

#include <functional>
#include <memory>
#include <string>

#include "core/speech/control_key_stop.h"

namespace quorinth {

enum class EventTapLevel { hid, session };

// One listen-only tap for key-down and modifier-change events, made on the thread that runs it.
class KeyEventTap {
 public:
  virtual ~KeyEventTap() = default;
  // Attaches the tap to the calling thread's run loop and switches it on.
  virtual void enable() = 0;
  // Runs that run loop until stop_running; returns at once when stop_running came first.
  virtual void run() = 0;
  // Switches the tap off; throws what the system reports.
  virtual void disable() = 0;
  // Callable from any thread.
  virtual void stop_running() = 0;
};

class KeyEventTapSystem {
 public:
  virtual ~KeyEventTapSystem() = default;
  // Whether the process may watch the keyboard; when it may not, the system offers its
  // permission prompt. Throws when the question itself fails.
  virtual bool trusted_for_accessibility_with_prompt() = 0;
  // Nothing when the system refuses a tap at this level. Each event's handler call says
  // whether Control is held; the event itself always goes on unchanged.
  virtual std::unique_ptr<KeyEventTap> create_listen_only_tap(
      EventTapLevel level, std::function<void(bool control_held)> on_event) = 0;
};

class MacControlKeyMonitor {
 public:
  struct Hooks {
    std::function<void()> interrupt_speech;  // called on the monitor thread
    std::function<void(std::function<void()>)> post_to_interface_thread;
    std::function<void(const std::string&)> console_line;  // standard output
  };
  static constexpr double STOP_WAIT_SECONDS = 1.0;

  // `stop_rule` is the 0.15 s rule shared with every other Control-key stop; it must outlive
  // the monitor.
  MacControlKeyMonitor(std::shared_ptr<KeyEventTapSystem> system, ControlKeyStop& stop_rule,
                       Hooks hooks);
  ~MacControlKeyMonitor();
  MacControlKeyMonitor(const MacControlKeyMonitor&) = delete;
  MacControlKeyMonitor& operator=(const MacControlKeyMonitor&) = delete;

  // start_global_mac_ctrl_stop_monitor: asks for the accessibility permission (the monitor
  // starts either way) and starts the monitor's thread. Once only.
  void start();
  // stop_global_mac_ctrl_stop_monitor: switches the tap off and forgets it; no event reaches
  // the hooks once this returns.
  void stop();

  // What the tap's handler does with one event.
  void on_key_event(bool control_held);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorinth
