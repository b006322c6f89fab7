#include "core/speech/yielding_speech_queue.h"

#include <algorithm>
#include <utility>

namespace quorinth {

bool YieldingSpeechQueue::add(std::string text) {
  bool room = true;
  if (waiting_.size() >= MAX_WAITING) {
    waiting_.pop_front();
    room = false;
  }
  waiting_.push_back(std::move(text));
  return room;
}

void YieldingSpeechQueue::clear() {
  waiting_.clear();
  out_.reset();
  hold_until_.reset();
}

std::optional<std::string> YieldingSpeechQueue::take_next(double now) {
  if (out_ || waiting_.empty()) return std::nullopt;
  if (hold_until_) {
    if (now < *hold_until_) return std::nullopt;
    hold_until_.reset();
  }
  out_ = Out{std::move(waiting_.front()), std::nullopt, false, now + TURN_WAIT_SECONDS};
  waiting_.pop_front();
  return out_->text;
}

void YieldingSpeechQueue::sent(std::size_t id, double now) {
  if (!out_ || out_->id) return;
  out_->id = id;
  out_->give_up_at = now + TURN_WAIT_SECONDS;
}

void YieldingSpeechQueue::began(std::size_t id, double now) {
  if (!out_ || out_->id != id || out_->begun) return;
  out_->begun = true;
  out_->give_up_at =
      now + REPORT_WAIT_SECONDS + REPORT_WAIT_PER_BYTE * static_cast<double>(out_->text.size());
}

void YieldingSpeechQueue::ended(std::size_t id) {
  if (out_ && out_->id == id) out_.reset();
}

void YieldingSpeechQueue::cut(std::size_t id, double now) {
  if (!out_ || out_->id != id) return;
  waiting_.push_front(std::move(out_->text));
  out_.reset();
  if (last_key_at_ && now < *last_key_at_ + QUIET_SECONDS) {
    hold_until_ = *last_key_at_ + QUIET_SECONDS;
  }
}

void YieldingSpeechQueue::expire(double now) {
  if (out_ && now >= out_->give_up_at) out_.reset();
}

void YieldingSpeechQueue::player_typed(double now) {
  last_key_at_ = now;
  if (hold_until_) hold_until_ = std::max(*hold_until_, now + QUIET_SECONDS);
}

void YieldingSpeechQueue::player_sent_line() {
  last_key_at_.reset();
  hold_until_.reset();
}

std::optional<double> YieldingSpeechQueue::next_check() const {
  if (out_) return out_->give_up_at;
  if (hold_until_ && !waiting_.empty()) return *hold_until_;
  return std::nullopt;
}

}  // namespace quorinth
