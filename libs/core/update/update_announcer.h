#pragma once
// The updater's own announcement queue. Progress messages come in bursts from the download
// thread; spoken one straight after another, each would cut off the one before it, so they wait
// in a queue that a repeating pump empties one message at a time with a minimum gap.
// announce() is callable from any thread and hands over to the interface thread; everything
// else is interface thread only.

#include <deque>
#include <functional>
#include <limits>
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
  void start_timer();
  void schedule_tick(unsigned generation);
  void stop_timer();

  InterfaceThread& ui_;
  const MonotonicClock& clock_;
  Speak speak_;
  int pump_ms_;
  std::deque<Message> queue_;
  bool timer_running_ = false;
  unsigned timer_generation_ = 0;
  double last_spoken_ = -std::numeric_limits<double>::infinity();
};

}  // namespace quorinth
