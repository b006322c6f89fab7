#include "core/update/update_announcer.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "core/logs/error_log.h"

namespace quorinth {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

UpdateAnnouncer::UpdateAnnouncer(InterfaceThread& ui, const MonotonicClock& clock, Speak speak,
                                 int pump_ms)
    : ui_(ui), clock_(clock), speak_(std::move(speak)), pump_ms_(std::max(50, pump_ms)) {}

std::string UpdateAnnouncer::normalise(std::string_view text) {
  std::string out(trim(text));
  if (!out.empty() && out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
  out += '\n';
  return out;
}

bool UpdateAnnouncer::announce(std::string text, int update_output,
                               std::function<void()> spoken) {
  auto message =
      std::make_shared<Message>(Message{normalise(text), update_output, std::move(spoken)});
  return hand_over([this, message] { queue(std::move(*message)); });
}

bool UpdateAnnouncer::announce_all(std::vector<Message> messages) {
  for (auto& m : messages) m.text = normalise(m.text);
  auto all = std::make_shared<std::vector<Message>>(std::move(messages));
  return hand_over([this, all] { queue_all(std::move(*all)); });
}

bool UpdateAnnouncer::post(std::function<void()> work) { return hand_over(std::move(work)); }

bool UpdateAnnouncer::hand_over(std::function<void()> work) {
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_.push_back(std::move(work));
    if (inbox_handed_over_) return true;
    inbox_handed_over_ = true;
  }
  if (ui_.safe_call_after([this] { run_inbox(); })) return true;
  // Closing: nothing will run any more, so nothing is kept either.
  std::lock_guard lock(inbox_mutex_);
  inbox_.clear();
  inbox_handed_over_ = false;
  return false;
}

void UpdateAnnouncer::run_inbox() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(inbox_mutex_);
      if (inbox_.empty()) {
        inbox_handed_over_ = false;
        return;
      }
      work = std::move(inbox_.front());
      inbox_.pop_front();
    }
    try {
      work();
    } catch (const std::exception& e) {
      log_client_error(std::string("Announcement hand-over failed: ") + e.what(),
                       "UpdateAnnouncer.run_inbox");
    }
  }
}

void UpdateAnnouncer::queue(Message message) {
  std::vector<Message> one;
  one.push_back(std::move(message));
  queue_all(std::move(one));
}

void UpdateAnnouncer::queue_all(std::vector<Message> messages) {
  if (messages.empty()) return;
  for (auto& m : messages) queue_.push_back(std::move(m));
  if (!timer_running_) start_timer();
  ui_.call_later(1, [this] { pump(); });
}

void UpdateAnnouncer::remove_download_percent() {
  std::erase_if(queue_, [](const Message& m) {
    std::string lowered(trim(m.text));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.starts_with("download ") && lowered.find("percent") != std::string::npos;
  });
}

void UpdateAnnouncer::pump() {
  if (queue_.empty()) {
    stop_timer();
    return;
  }
  if (clock_.now() - last_spoken_ < MIN_GAP_SECONDS) return;
  Message message = std::move(queue_.front());
  queue_.pop_front();
  try {
    if (speak_) speak_(message.text, message.update_output);
  } catch (...) {
    // A failed announcement never stops the update.
  }
  last_spoken_ = clock_.now();
  if (queue_.empty()) stop_timer();
  if (message.spoken) {
    try {
      message.spoken();
    } catch (const std::exception& e) {
      log_client_error(std::string("Announcement follow-up failed: ") + e.what(),
                       "UpdateAnnouncer.pump");
    }
  }
}

bool UpdateAnnouncer::drained() const {
  return queue_.empty() && clock_.now() - last_spoken_ >= MIN_GAP_SECONDS;
}

void UpdateAnnouncer::wait_for_drain(double max_wait_seconds, int poll_ms,
                                     std::function<void()> then) {
  const double deadline = clock_.now() + max_wait_seconds;
  const int poll = std::max(50, poll_ms);
  auto finish = [this, then = std::move(then)] {
    ui_.call_later(50, [then] {
      try {
        if (then) then();
      } catch (const std::exception& e) {
        log_client_error(std::string("Drain follow-up failed: ") + e.what(),
                         "UpdateAnnouncer.wait_for_drain");
      }
    });
  };
  auto check = std::make_shared<std::function<void()>>();
  *check = [this, deadline, poll, finish, weak = std::weak_ptr(check)] {
    try {
      pump();
      if (!drained() && clock_.now() < deadline) {
        if (auto self = weak.lock()) {
          ui_.call_later(poll, [self] { (*self)(); });
          return;
        }
      }
    } catch (const std::exception& e) {
      log_client_error(std::string("Drain check failed: ") + e.what(),
                       "UpdateAnnouncer.wait_for_drain");
    }
    finish();
  };
  (*check)();
}

void UpdateAnnouncer::start_timer() {
  timer_running_ = true;
  schedule_tick(++timer_generation_);
}

void UpdateAnnouncer::schedule_tick(unsigned generation) {
  ui_.call_later(pump_ms_, [this, generation] {
    if (!timer_running_ || generation != timer_generation_) return;
    pump();
    if (timer_running_ && generation == timer_generation_) schedule_tick(generation);
  });
}

void UpdateAnnouncer::stop_timer() {
  timer_running_ = false;
  ++timer_generation_;
}

}  // namespace quorinth
