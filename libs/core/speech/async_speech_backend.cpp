#include "core/speech/async_speech_backend.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/logs/error_log.h"

namespace quorinth {

struct AsyncSpeechBackend::Shared {
  struct Item {
    enum class Kind { speak, stop, typed, sent_line };
    Kind kind = Kind::speak;
    std::string text;
    bool interrupt = false;
  };

  Shared(Factory f, const MonotonicClock& c) : make_inner(std::move(f)), clock(c) {}

  Factory make_inner;
  const MonotonicClock& clock;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Item> queue;
  bool ending = false;
  bool overflow_logged = false;

  // Worker thread only.
  std::shared_ptr<SpeechBackend> inner;
  double next_attempt = 0.0;
  bool failure_logged = false;

  // Keys come one by one, each while the worker may be busy in the service: like speech, only
  // the first of a run wakes it.
  void note(Item::Kind kind) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex);
      was_empty = queue.empty();
      queue.push_back({kind, {}, false});
    }
    if (was_empty) wake.notify_one();
  }

  std::shared_ptr<SpeechBackend> backend() {
    if (inner) return inner;
    const double now = clock.now();
    if (now < next_attempt) return nullptr;
    try {
      inner = make_inner ? make_inner() : nullptr;
      failure_logged = false;
    } catch (const std::exception& e) {
      next_attempt = now + RETRY_SECONDS;
      if (!failure_logged) {
        failure_logged = true;
        log_client_error(std::string("Speech service unavailable: ") + e.what(),
                         "AsyncSpeechBackend");
      }
    }
    return inner;
  }

  void run() {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return ending || !queue.empty(); });
        if (ending) return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      auto speech = backend();
      if (!speech) continue;
      switch (item.kind) {
        case Item::Kind::speak:
          speech->speak(item.text, item.interrupt);
          break;
        case Item::Kind::stop:
          speech->stop();
          break;
        case Item::Kind::typed:
          speech->player_typed();
          break;
        case Item::Kind::sent_line:
          speech->player_sent_line();
          break;
      }
    }
  }
};

AsyncSpeechBackend::AsyncSpeechBackend(Factory make_inner, const MonotonicClock& clock)
    : shared_(std::make_shared<Shared>(std::move(make_inner), clock)) {
  // The thread holds the shared state itself, so it may outlive this object safely.
  std::thread([shared = shared_] {
    name_this_thread("SpeechService");
    run_thread_body("SpeechService", [&shared] { shared->run(); });
  }).detach();
}

AsyncSpeechBackend::~AsyncSpeechBackend() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ending = true;
    shared_->queue.clear();
  }
  shared_->wake.notify_all();
}

bool AsyncSpeechBackend::speak(const std::string& text, bool interrupt) {
  bool log_overflow = false;
  bool was_empty = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (interrupt) shared_->queue.clear();
    if (shared_->queue.size() >= MAX_QUEUED) {
      shared_->queue.pop_front();
      log_overflow = !shared_->overflow_logged;
      shared_->overflow_logged = true;
    }
    was_empty = shared_->queue.empty();
    shared_->queue.push_back({Shared::Item::Kind::speak, text, interrupt});
  }
  // The worker sleeps only once it finds the queue empty, so only the first line of a run
  // needs to wake it: a flood's lines would otherwise cost a system call each on the
  // interface thread.
  if (was_empty) shared_->wake.notify_one();
  if (log_overflow) {
    log_client_error("Speech service is not keeping up; oldest speech dropped",
                     "AsyncSpeechBackend.speak");
  }
  return true;
}

void AsyncSpeechBackend::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.clear();
    shared_->queue.push_back({Shared::Item::Kind::stop, {}, false});
  }
  shared_->wake.notify_one();
}

// Both queued like a line, so the back end sees them between what was said before and after.
void AsyncSpeechBackend::player_typed() { shared_->note(Shared::Item::Kind::typed); }

void AsyncSpeechBackend::player_sent_line() { shared_->note(Shared::Item::Kind::sent_line); }

}  // namespace quorinth
