#pragma once
// Runs a speech back end on a thread of its own, so that a speech service that stops answering
// can never freeze the window: speak() and stop() only queue and return. The inner back end is
// made on that thread on first need; when it cannot be made, what is queued is dropped and the
// next attempt waits RETRY_SECONDS.
//
// Threads: speak() and stop() from any thread. The thread "SpeechService" makes and calls the
// inner back end. A thread stuck in the service is left behind at shut-down rather than joined.

#include <functional>
#include <memory>

#include "core/app/monotonic_clock.h"
#include "core/speech/speech_backend.h"

namespace quorinth {

class AsyncSpeechBackend final : public SpeechBackend {
 public:
  using Factory = std::function<std::shared_ptr<SpeechBackend>()>;

  static constexpr double RETRY_SECONDS = 2.0;
  // Beyond this many waiting texts the oldest go: a silent service must not grow memory.
  static constexpr std::size_t MAX_QUEUED = 2000;

  explicit AsyncSpeechBackend(Factory make_inner,
                              const MonotonicClock& clock = steady_clock_source());
  ~AsyncSpeechBackend() override;
  AsyncSpeechBackend(const AsyncSpeechBackend&) = delete;
  AsyncSpeechBackend& operator=(const AsyncSpeechBackend&) = delete;

  // Always true: the text is queued; whether the service takes it is known only later.
  bool speak(const std::string& text, bool interrupt) override;
  void stop() override;
  void player_typed() override;
  void player_sent_line() override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorinth
