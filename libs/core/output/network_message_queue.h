#pragma once
// The hand-over of server lines from the receiving thread to the interface thread. The
// receiving thread appends each read's lines and asks for a drain; the interface thread drains
// at most MAX_BATCHES_PER_DRAIN reads per turn and then returns to the event loop, so a flood
// cannot freeze the window.
//
// A flood arrives far faster than the pane can show it, and whatever the receiving thread reads
// ahead waits in memory: here, and past the drain in the output's own queue of text to show
// (set_shown_backlog). Past READ_AHEAD_HIGH_BYTES in both together the receiving thread stops
// reading (wait_for_room) until the interface thread has taken them below READ_AHEAD_LOW_BYTES;
// the server's own sends then slow down by TCP's flow control. Ordinary
// play never comes near the bound. The interface thread never waits for the receiving thread:
// queueing never blocks, and a drain only wakes the reader. A dispatch that runs a nested event
// loop (a modal dialog) stops draining until it returns, so a drain asked for inside one lifts
// the bound until the outer drain ends: lag probes are still answered while the dialog is open.
//
// Threads: queue_network_messages on any thread (the receiving thread); everything else on the
// interface thread. The window layer also calls _drain_network_messages from a repeating timer
// every NETWORK_MESSAGE_INTERVAL_MS, as a safety net behind the handed-over drains. That timer
// runs only while the queue holds work: a silent connection must not wake the process a hundred
// times a second. The handed-over drain switches it on; a drain that leaves the queue empty
// switches it off.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/interface_thread.h"

namespace quorinth {

class NetworkMessageQueue {
 public:
  // The dispatch of the connection that read the lines (its handle_message). It keeps whatever
  // it needs alive, so a batch read before a reconnect still reaches the connection that read it.
  // The lines are the handler's to take: the queue is done with them.
  using Handler = std::function<void(std::vector<std::string>& lines)>;
  // Interface thread. Starts (true) or stops (false) the window layer's repeating drain timer.
  using DrainTimer = std::function<void(bool running)>;

  static constexpr int NETWORK_MESSAGE_INTERVAL_MS = 10;
  static constexpr std::size_t MAX_BATCHES_PER_DRAIN = 100;
  // Counted over the lines' text and their string objects.
  static constexpr std::size_t READ_AHEAD_HIGH_BYTES = std::size_t{4} << 20;
  static constexpr std::size_t READ_AHEAD_LOW_BYTES = std::size_t{2} << 20;

  // `closing` is the application's closing flag; it must outlive this object.
  NetworkMessageQueue(InterfaceThread& ui, const std::atomic<bool>& closing);
  NetworkMessageQueue(const NetworkMessageQueue&) = delete;
  NetworkMessageQueue& operator=(const NetworkMessageQueue&) = delete;

  // Any thread. False when the client is closing or the batch could not be queued; the
  // receiving thread then stops.
  bool queue_network_messages(Handler handler, std::vector<std::string> lines);

  // Receiving thread, after queueing. Returns at once while the queue is within its bound;
  // otherwise waits until a drain takes it below the low mark, the client closes, a nested event
  // loop lifts the bound, or `left_behind` answers true. `left_behind` is asked whenever the
  // reader wakes; whoever makes it true calls wake_waiting_readers afterwards.
  void wait_for_room(const std::function<bool()>& left_behind);

  // Any thread. Waiting readers look at their `left_behind` (and the closing flag) again.
  void wake_waiting_readers();

  // Any thread. The bytes drained from here that still wait to be shown; they count against
  // the bound until they are.
  void set_shown_backlog(std::size_t bytes);

  // Interface thread. Safe to re-enter from a nested event loop: the inner call only makes sure
  // another drain follows.
  void _drain_network_messages();

  // Interface thread. Until it is set there is no timer to switch; work already queued starts it.
  void set_drain_timer(DrainTimer timer);
  bool drain_timer_running() const { return drain_timer_running_; }

  std::size_t size() const;
  // Read ahead in all: what waits here and what waits to be shown.
  std::size_t queued_bytes() const;
  std::size_t readers_waiting() const;

 private:
  struct Batch {
    Handler handler;
    std::vector<std::string> lines;
  };

  static std::size_t bytes_of(const std::vector<std::string>& lines);
  void hand_over_drain();
  void lift_bound(bool lifted);
  void switch_drain_timer(bool running);

  InterfaceThread& ui_;
  const std::atomic<bool>& closing_;
  mutable std::mutex mutex_;
  std::deque<Batch> queue_;
  // Guarded by mutex_.
  std::size_t queued_bytes_ = 0;
  std::size_t shown_backlog_ = 0;
  std::size_t readers_waiting_ = 0;
  bool bound_lifted_ = false;
  std::condition_variable room_;
  std::atomic<bool> _network_message_drain_due{false};
  bool _network_message_draining = false;
  DrainTimer drain_timer_;
  bool drain_timer_running_ = false;
  // Handed-over drains hold only this, so one that runs after the queue is gone does nothing.
  std::shared_ptr<NetworkMessageQueue*> self_ = std::make_shared<NetworkMessageQueue*>(this);
};

}  // namespace quorinth
