#pragma once
// How core components reach the interface thread without knowing the toolkit. The window layer
// implements it over its event loop; tests run the handed-over work by hand.

#include <functional>

namespace quorinth {

class InterfaceThread {
 public:
  virtual ~InterfaceThread() = default;

  // Any thread. Runs `work` on the interface thread once the current event is handled. False
  // when nothing was scheduled (closing, or the window is gone); the work then never runs.
  virtual bool safe_call_after(std::function<void()> work) = 0;

  // Interface thread only. Runs `work` once, `milliseconds` from now, on the interface thread.
  virtual bool call_later(int milliseconds, std::function<void()> work) = 0;

  virtual bool is_interface_thread() const = 0;
};

}  // namespace quorinth
