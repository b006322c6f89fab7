#pragma once
// Speech on Linux through speech-dispatcher, the service that Orca speaks through too. Texts
// are queued by the service itself, in order, at "message" priority: unlike "text" priority,
// a newer message does not cut the one before it short, and other programs' ordinary speech
// does not cancel the queue.
//
// Threads: any; calls are serialised. A lost service is tried again no sooner than
// RECONNECT_SECONDS later, and less often while it stays away: every attempt costs a process
// start on the calling thread and a little memory that the library never frees.

#include <memory>
#include <mutex>
#include <string>

#include "core/app/monotonic_clock.h"
#include "core/app/retry_backoff.h"
#include "core/speech/speech_backend.h"

namespace quorinth::platform {

class SpeechDispatcherBackend final : public SpeechBackend {
 public:
  static constexpr double RECONNECT_SECONDS = 2.0;
  static constexpr double MAX_RECONNECT_SECONDS = 60.0;

  // Connects at once, starting the service where it is installed but not running. Throws
  // std::runtime_error when it cannot be reached.
  explicit SpeechDispatcherBackend(const MonotonicClock& clock = steady_clock_source());
  ~SpeechDispatcherBackend() override;
  SpeechDispatcherBackend(const SpeechDispatcherBackend&) = delete;
  SpeechDispatcherBackend& operator=(const SpeechDispatcherBackend&) = delete;

  // False when the service is gone; the text is then dropped.
  bool speak(const std::string& text, bool interrupt) override;
  void stop() override;

 private:
  struct Connection;

  bool connected_locked();
  void lose_connection_locked();

  std::mutex mutex_;
  const MonotonicClock& clock_;
  std::unique_ptr<Connection> connection_;
  RetryBackoff reconnect_{RECONNECT_SECONDS, MAX_RECONNECT_SECONDS};
};

}  // namespace quorinth::platform
