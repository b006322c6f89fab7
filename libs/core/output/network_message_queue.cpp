#include "core/output/network_message_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/logs/error_log.h"
#include "core/logs/profiler.h"

namespace quorinth {

NetworkMessageQueue::NetworkMessageQueue(InterfaceThread& ui, const std::atomic<bool>& closing)
    : ui_(ui), closing_(closing) {}

bool NetworkMessageQueue::queue_network_messages(Handler handler, std::vector<std::string> lines) {
  if (closing_.load()) return false;
  try {
    auto timing = profiler::span("ui.queue_network_messages", static_cast<double>(lines.size()));
    {
      const std::size_t bytes = bytes_of(lines);
      std::lock_guard lock(mutex_);
      queue_.push_back(Batch{std::move(handler), std::move(lines)});
      queued_bytes_ += bytes;
    }
    if (!_network_message_drain_due.exchange(true)) hand_over_drain();
    return true;
  } catch (const std::exception& e) {
    log_client_error(std::string("Unable to queue network messages: ") + e.what(),
                     "queue_network_messages");
    return false;
  }
}

std::size_t NetworkMessageQueue::bytes_of(const std::vector<std::string>& lines) {
  std::size_t bytes = sizeof(lines);
  for (const auto& line : lines) bytes += sizeof(line) + line.size();
  return bytes;
}

void NetworkMessageQueue::wait_for_room(const std::function<bool()>& left_behind) {
  std::unique_lock lock(mutex_);
  if (queued_bytes_ + shown_backlog_ <= READ_AHEAD_HIGH_BYTES) return;
  auto timing = profiler::span("network.wait_for_room");
  ++readers_waiting_;
  // `left_behind` is asked under the lock, and its maker wakes us only after changing it, taking
  // the lock to do so: the change cannot slip in between the look and the wait.
  room_.wait(lock, [&] {
    return queued_bytes_ + shown_backlog_ <= READ_AHEAD_LOW_BYTES || bound_lifted_ || closing_.load() ||
           (left_behind && left_behind());
  });
  --readers_waiting_;
}

void NetworkMessageQueue::wake_waiting_readers() {
  {
    std::lock_guard lock(mutex_);
    if (readers_waiting_ == 0) return;
  }
  room_.notify_all();
}

void NetworkMessageQueue::set_shown_backlog(std::size_t bytes) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const bool was_over = queued_bytes_ + shown_backlog_ > READ_AHEAD_LOW_BYTES;
    shown_backlog_ = bytes;
    wake = was_over && queued_bytes_ + shown_backlog_ <= READ_AHEAD_LOW_BYTES &&
           readers_waiting_ > 0;
  }
  if (wake) room_.notify_all();
}

void NetworkMessageQueue::lift_bound(bool lifted) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    bound_lifted_ = lifted;
    wake = lifted && readers_waiting_ > 0;
  }
  if (wake) room_.notify_all();
}

void NetworkMessageQueue::hand_over_drain() {
  std::weak_ptr<NetworkMessageQueue*> weak = self_;
  ui_.safe_call_after([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Should this drain leave reads behind, the timer is already there to pick them up. A
    // hand-over whose reads a timer turn already took has nothing to start it for.
    if ((*self)->size() > 0) (*self)->switch_drain_timer(true);
    (*self)->_drain_network_messages();
  });
}

void NetworkMessageQueue::set_drain_timer(DrainTimer timer) {
  if (drain_timer_ && drain_timer_running_) drain_timer_(false);
  drain_timer_ = std::move(timer);
  drain_timer_running_ = false;
  if (size() > 0 && !closing_.load()) switch_drain_timer(true);
}

void NetworkMessageQueue::switch_drain_timer(bool running) {
  if (running == drain_timer_running_ || !drain_timer_) return;
  if (running && closing_.load()) return;
  drain_timer_running_ = running;
  drain_timer_(running);
}

void NetworkMessageQueue::_drain_network_messages() {
  _network_message_drain_due = false;
  if (closing_.load()) return;
  if (_network_message_draining) {
    lift_bound(true);
    if (size() > 0 && !_network_message_drain_due.exchange(true)) hand_over_drain();
    return;
  }
  _network_message_draining = true;
  struct Reset {
    NetworkMessageQueue& queue;
    ~Reset() {
      queue._network_message_draining = false;
      queue.lift_bound(false);
    }
  } reset{*this};

  std::size_t handled = 0;
  const bool timed = profiler::enabled();
  const auto started =
      timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  while (handled < MAX_BATCHES_PER_DRAIN && !closing_.load()) {
    std::optional<Batch> batch;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      batch.emplace(std::move(queue_.front()));
      queue_.pop_front();
      const bool was_over = queued_bytes_ + shown_backlog_ > READ_AHEAD_LOW_BYTES;
      queued_bytes_ -= std::min(queued_bytes_, bytes_of(batch->lines));
      wake = was_over && queued_bytes_ + shown_backlog_ <= READ_AHEAD_LOW_BYTES &&
             readers_waiting_ > 0;
    }
    if (wake) room_.notify_all();
    ++handled;
    try {
      auto dispatch =
          profiler::span("ui.network_handle_message", static_cast<double>(batch->lines.size()));
      if (batch->handler) batch->handler(batch->lines);
    } catch (const std::exception& e) {
      log_client_error(std::string("Network message drain failed: ") + e.what(),
                       "_drain_network_messages");
    } catch (...) {
      log_client_error("Network message drain failed: unknown error", "_drain_network_messages");
    }
  }
  // A drain with nothing to do (the timer's last turn, or a hand-over whose reads a timer turn
  // already took) would only bury the drains that carried reads. Each timed drain counts the
  // reads it handled.
  if (timed && handled > 0) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    profiler::record("ui.drain_network_messages", elapsed.count(), static_cast<double>(handled),
                     "reads=" + std::to_string(handled));
  }
  if (closing_.load()) return;
  if (size() == 0) {
    // A read queued after this look hands over a drain of its own, which starts the timer again.
    switch_drain_timer(false);
  } else if (!_network_message_drain_due.exchange(true)) {
    hand_over_drain();
  }
}

std::size_t NetworkMessageQueue::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t NetworkMessageQueue::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_ + shown_backlog_;
}

std::size_t NetworkMessageQueue::readers_waiting() const {
  std::lock_guard lock(mutex_);
  return readers_waiting_;
}

}  // namespace quorinth
