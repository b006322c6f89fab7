#pragma once
// Speech on Linux through speech-dispatcher, the service that Orca speaks through too.
//
// The client speaks at "text" priority, the level below the "message" priority Orca speaks at:
// the reader's key echo and focus announcements are never stuck behind a queue of server lines.
// At that level a newer text cuts the one before it short, so the service is given one
// utterance at a time: the rest wait in a YieldingSpeechQueue, and the next goes out when the
// service reports that the one before it ended.
//
// The reader's messages cut the client's line short, whether it was being said or still
// waiting in the service behind the reader's own speech; the service reports either as a
// cancel. Such a line is said again whole, after the reader and, while the player is typing,
// once the keys pause (see YieldingSpeechQueue).
//
// Threads: any; calls are serialised. A thread of this object hands over the waiting lines; it
// sleeps untimed while no line of ours is out or held back, so a silent client does not wake
// for it. A lost service is tried again no sooner than RECONNECT_SECONDS later, and less often
// while it stays away: every attempt costs a process start on the calling thread and a little
// memory that the library never frees.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/app/monotonic_clock.h"
#include "core/app/retry_backoff.h"
#include "core/speech/speech_backend.h"
#include "core/speech/yielding_speech_queue.h"

namespace quorinth::platform {

class SpeechDispatcherBackend final : public SpeechBackend {
 public:
  static constexpr double RECONNECT_SECONDS = 2.0;
  static constexpr double MAX_RECONNECT_SECONDS = 60.0;
  // The name the service and its configuration know this client by.
  static constexpr const char* CLIENT_NAME = "quorinth";

  // Connects at once, starting the service where it is installed but not running. Throws
  // std::runtime_error when it cannot be reached.
  explicit SpeechDispatcherBackend(const MonotonicClock& clock = steady_clock_source());
  ~SpeechDispatcherBackend() override;
  SpeechDispatcherBackend(const SpeechDispatcherBackend&) = delete;
  SpeechDispatcherBackend& operator=(const SpeechDispatcherBackend&) = delete;

  // False when the service is gone; the text is then dropped. True when the text went to the
  // service or waits for its turn.
  bool speak(const std::string& text, bool interrupt) override;
  void stop() override;
  void player_typed() override;
  void player_sent_line() override;

  // Filled by the library's listening thread, which may call nothing of the library itself.
  struct Reports;
  struct Connection;

 private:
  bool connected_locked();
  void lose_connection_locked();
  void take_reports_locked();
  bool send_waiting_locked();
  void note_busy_locked();
  bool alive_locked();
  bool cancel_locked();
  void hand_over();

  std::mutex mutex_;
  const MonotonicClock& clock_;
  std::shared_ptr<Reports> reports_;
  std::unique_ptr<Connection> connection_;
  RetryBackoff reconnect_{RECONNECT_SECONDS, MAX_RECONNECT_SECONDS};
  YieldingSpeechQueue lines_;
  std::thread hand_over_thread_;
};

}  // namespace quorinth::platform
