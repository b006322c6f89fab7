#pragma once
// How core components reach the interface thread without knowing the toolkit. The window layer
// implements it over its event loop; tests run the handed-over work by hand.

#include <functional>
#include <utility>

#include "core/app/ui_dispatch.h"

namespace quorinth {

class InterfaceThread {
 public:
  virtual ~InterfaceThread() = default;

  // Any thread. Runs `work` on the interface thread once the current event is handled. False
  // when nothing was scheduled (closing, or the window is gone); the work then never runs.
  virtual bool safe_call_after(std::function<void()> work) = 0;

  // Interface thread only. Runs `work` once, `milliseconds` from now, on the interface thread.
  virtual bool call_later(int milliseconds, std::function<void()> work) = 0;

  // Interface thread only. Runs `work` once the toolkit has nothing more urgent to do (input,
  // timers, its own layout and painting). Where there is no such road: as safe_call_after.
  virtual bool call_when_idle(std::function<void()> work) {
    return safe_call_after(std::move(work));
  }

  virtual bool is_interface_thread() const = 0;
};

// The application's own: hand-overs through its UiDispatch, timers and the thread test from
// the toolkit. `dispatch` must outlive it.
class DispatchedInterfaceThread final : public InterfaceThread {
 public:
  using Timer = std::function<bool(int milliseconds, std::function<void()> work)>;

  DispatchedInterfaceThread(const UiDispatch& dispatch, Timer call_later,
                            std::function<bool()> on_interface_thread)
      : dispatch_(dispatch),
        call_later_(std::move(call_later)),
        on_interface_thread_(std::move(on_interface_thread)) {}

  bool safe_call_after(std::function<void()> work) override {
    return dispatch_.safe_call_after(std::move(work));
  }
  bool call_later(int milliseconds, std::function<void()> work) override {
    return call_later_(milliseconds, std::move(work));
  }
  bool call_when_idle(std::function<void()> work) override {
    return dispatch_.call_when_idle(std::move(work));
  }
  bool is_interface_thread() const override { return on_interface_thread_(); }

 private:
  const UiDispatch& dispatch_;
  Timer call_later_;
  std::function<bool()> on_interface_thread_;
};

}  // namespace quorinth
