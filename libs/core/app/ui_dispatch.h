#pragma once
// The one road from any thread to the interface thread. The toolkit supplies how to post and
// whether posting still makes sense; this class adds the guard every hand-over needs: nothing is
// scheduled once the client is closing, and scheduled work checks again when it runs, so a
// late call never touches a window that is gone. Callable from any thread.

#include <functional>

namespace quorinth {

class UiDispatch {
 public:
  using Work = std::function<void()>;

  struct Hooks {
    std::function<bool()> can_post;      // not closing, the main window alive
    std::function<bool()> on_ui_thread;  // whether the caller is the interface thread
    // From the interface thread: after the current handler and the events already waiting.
    std::function<bool(Work)> post_later;
    // From any other thread: onto the event loop.
    std::function<void(Work)> post_from_thread;
    // From the interface thread: once the toolkit has nothing more urgent to do, its own
    // layout and painting included. Empty: as post_later.
    std::function<bool(Work)> post_when_idle = {};
  };

  explicit UiDispatch(Hooks hooks);

  // Answers false when nothing was scheduled. Failures inside `work` are logged as
  // "safe_call_after target failed: {error}" and go no further.
  bool safe_call_after(Work work) const;

  // Interface thread only: as safe_call_after, but the work waits until the toolkit is idle.
  bool call_when_idle(Work work) const;

 private:
  Work guarded(Work work) const;

  Hooks hooks_;
};

}  // namespace quorinth
