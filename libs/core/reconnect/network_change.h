#pragma once
// Changes of the machine's network addresses, as the operating system reports them, so that a
// reconnect can be tried at once when a cable is plugged back in. Only Windows reports them; on
// every other system the monitor is unsupported and never signals.
//
// Threads: the monitor runs its own thread where supported. wait_changed_or_timeout and stop
// may be called from any thread.

#include <chrono>
#include <memory>

namespace quorinth {

class NetworkChangeMonitor {
 public:
  virtual ~NetworkChangeMonitor() = default;

  // False for good once the operating-system facility turned out to be unusable.
  virtual bool supported() const = 0;

  // True at once when a change was signalled since the last look (and forgets it); otherwise
  // waits up to `timeout` for one. An unsupported monitor just waits and answers false.
  virtual bool wait_changed_or_timeout(std::chrono::duration<double> timeout) = 0;

  // Asks the monitor's thread to end; it ends promptly.
  virtual void stop() = 0;
};

// The monitor of this platform, already started.
std::unique_ptr<NetworkChangeMonitor> make_network_change_monitor();

}  // namespace quorinth
