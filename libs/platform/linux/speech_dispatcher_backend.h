#pragma once
// Speech on Linux through speech-dispatcher, the service that Orca speaks through too.
//
// The client speaks at "text" priority, the level the service lets a screen reader's own
// messages cut short, so Orca's key echo and focus announcements are never stuck behind a queue
// of server lines. At that level a newer text cuts the one before it short, so the service is
// given one utterance at a time: the rest wait here, and the next goes out when the service
// reports that the one before it ended.
//
// When something else cuts our utterance short (the screen reader speaking over it), the lines
// waiting at that moment are dropped, as a screen reader drops what it was reading when a key is
// pressed: the player has moved on, the text is still in the output pane, and lines that
// arrive afterwards are spoken as usual. One exception: the reader's echo of the Enter that sent
// a line comes a moment after the key, when the server's answer may already be here. Cut short
// within ECHO_SECONDS of a sent line, the client keeps what came after that line (the line being
// said, if it did, is said again from its start) and drops only what came before.
//
// Threads: any; calls are serialised. A thread of this object hands over the waiting lines; it
// sleeps untimed while nothing of ours is being said, so a silent client does not wake for it. A
// lost service is tried again no sooner than RECONNECT_SECONDS later, and less often while it
// stays away: every attempt costs a process start on the calling thread and a little memory that
// the library never frees.

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/app/monotonic_clock.h"
#include "core/app/retry_backoff.h"
#include "core/speech/speech_backend.h"

namespace quorinth::platform {

class SpeechDispatcherBackend final : public SpeechBackend {
 public:
  static constexpr double RECONNECT_SECONDS = 2.0;
  static constexpr double MAX_RECONNECT_SECONDS = 60.0;
  // The name the service and its configuration know this client by.
  static constexpr const char* CLIENT_NAME = "quorinth";
  // Beyond this many waiting lines the oldest go: a service that speaks slowly must not grow
  // memory without end.
  static constexpr std::size_t MAX_WAITING = 2000;
  // The service promises an end or cancel report for every utterance; should one never come (a
  // service that died quietly), the next line goes out after this long, plus a generous reading
  // time per byte, rather than never.
  static constexpr double REPORT_WAIT_SECONDS = 30.0;
  static constexpr double REPORT_WAIT_PER_BYTE = 0.2;
  static constexpr double ECHO_SECONDS = 1.0;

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
  void player_sent_line() override;

  // Filled by the library's listening thread, which may call nothing of the library itself.
  struct Reports;
  struct Connection;

 private:
  struct Line {
    std::uint64_t order = 0;
    std::string text;
  };
  struct Utterance {
    std::size_t id = 0;
    double give_up_at = 0.0;
    Line line;
  };

  bool connected_locked();
  void lose_connection_locked();
  void take_reports_locked();
  bool say_locked(Line line);
  void cut_short_locked();
  bool send_waiting_locked();
  bool alive_locked();
  bool cancel_locked();
  void hand_over();

  std::mutex mutex_;
  const MonotonicClock& clock_;
  std::shared_ptr<Reports> reports_;
  std::unique_ptr<Connection> connection_;
  RetryBackoff reconnect_{RECONNECT_SECONDS, MAX_RECONNECT_SECONDS};
  std::optional<Utterance> speaking_;
  std::deque<Line> waiting_;
  std::uint64_t next_order_ = 0;
  // Lines numbered from here on came after the player's last sent line, sent at `sent_at_`.
  std::optional<std::uint64_t> sent_from_;
  double sent_at_ = 0.0;
  std::thread hand_over_thread_;
};

}  // namespace quorinth::platform
