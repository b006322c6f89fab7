#pragma once
// The updater's own announcement queue. Progress messages come in bursts from the download
// thread; spoken one straight after another, each would cut off the one before it, so they wait
// in a queue that a repeating pump empties one message at a time with a minimum gap.
// announce(), announce_all() and post() are callable from any thread; everything else is
// interface thread only.
//
// What those three hand over reaches the interface thread in the order of the calls, whatever
// thread made them: each call takes its place in one inbox at once, and whichever hand-over runs
// first takes the whole inbox in order. The toolkit's own roads do not keep that order: work
// handed over from the interface thread waits for a timer, work from another thread for the
// event queue, and the event queue may come first.

#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/interface_thread.h"
#include "core/app/monotonic_clock.h"

namespace quorinth {

class UpdateAnnouncer {
 public:
  using Speak = std::function<void(const std::string& text, int update_output)>;

  struct Message {
    std::string text;
    int update_output = 0;
    // Runs on the interface thread once the message has been spoken.
    std::function<void()> spoken = {};
  };

  static constexpr int PUMP_MS = 250;
  static constexpr double MIN_GAP_SECONDS = 0.22;

  UpdateAnnouncer(InterfaceThread& ui, const MonotonicClock& clock, Speak speak,
                  int pump_ms = PUMP_MS);

  // Trimmed; a sentence end is added when the text has none; then a line break.
  static std::string normalise(std::string_view text);

  // Any thread. False when the interface thread took nothing (closing).
  bool announce(std::string text, int update_output,
                std::function<void()> spoken = {});
  bool announce_all(std::vector<Message> messages);
  // Any thread: runs `work` on the interface thread with the queue at hand.
  bool post(std::function<void()> work);

  void queue(Message message);
  void queue_all(std::vector<Message> messages);
  // Progress percentages still waiting are stale once the download is complete.
  void remove_download_percent();
  void pump();

  // Pumps until the queue is empty and the gap after the last message has passed, or until
  // `max_wait_seconds`, checking every `poll_ms` (at least 50); then runs `then` 50 ms later.
  void wait_for_drain(double max_wait_seconds, int poll_ms, std::function<void()> then);

  std::size_t pending() const { return queue_.size(); }
  bool timer_running() const { return timer_running_; }

 private:
  bool drained() const;
  // Any thread: `work` joins the inbox, and a hand-over is arranged when none is waiting.
  bool hand_over(std::function<void()> work);
  // Interface thread: runs the inbox in order, including what the work itself adds.
  void run_inbox();
  void start_timer();
  void schedule_tick(unsigned generation);
  void stop_timer();

  InterfaceThread& ui_;
  const MonotonicClock& clock_;
  std::mutex inbox_mutex_;
  std::deque<std::function<void()>> inbox_;
  bool inbox_handed_over_ = false;  // a run_inbox is on its way
  Speak speak_;
  int pump_ms_;
  std::deque<Message> queue_;
  bool timer_running_ = false;
  unsigned timer_generation_ = 0;
  double last_spoken_ = -std::numeric_limits<double>::infinity();
};

}  // namespace quorinth
