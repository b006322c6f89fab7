#pragma once
// The session transcript: what the player sees from the server (and, with command echo on, what
// the player sends), one UTF-8 file per session and local calendar day at
// "logs/{session}/{year}/{Month}/{day}.txt" under the application directory.
//
// Threads: log() is called from any thread (the receiving thread and the interface thread do) and
// never touches the disk; a writer thread named "LoggerThread" does all formatting and writing, in
// the order entries were queued. close() is called once at shut-down from the interface thread,
// and may be called again. The injected clock and time-stamp switch run on the writer thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorinth {

class Logger {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  using Switch = std::function<bool()>;

  static constexpr std::chrono::duration<double> DEFAULT_CLOSE_TIMEOUT{5.0};

  struct Options {
    // Local wall-clock time for the day files and the time stamps; the system clock when empty.
    WallClock now;
    // Whether lines carry time stamps, asked at every line so a toggle takes effect at once;
    // when empty, the "log_timestamp" client value (true when unset).
    Switch timestamps;
  };

  // Creates "logs/{session}" under app_dir() and starts the writer. `session` is fixed for the
  // logger's life.
  explicit Logger(std::string session);
  Logger(std::string session, Options options);

  // Closes with the default timeout unless close() has already waited once. A writer that did
  // not finish in time is left running on its own state until the process ends; anything
  // captured by the injected options must outlive it.
  ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Queues one line (a typed command) or the lines of one network batch, which may still carry
  // their line ends and gag markers. False, and nothing queued, once close() has begun.
  bool log(std::string message);
  bool log(std::vector<std::string> messages);

  // Refuses further entries, lets the writer finish everything already queued and closes the
  // file. False when the writer did not finish within `timeout` (an error log entry says so) or
  // when called from the writer itself.
  bool close(std::chrono::duration<double> timeout = DEFAULT_CLOSE_TIMEOUT);

  const std::filesystem::path& logs_path() const;

  // `text` without ANSI SGR sequences (ESC "[" digits and semicolons "m").
  static std::string strip_ansi(std::string_view text);

 private:
  struct Shared;
  static void run_worker(const std::shared_ptr<Shared>& shared);

  // Shared with the writer thread, which may outlive this object after a close time-out.
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  std::atomic<bool> close_waited_{false};
};

}  // namespace quorinth
