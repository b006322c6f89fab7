#include "core/logs/session_logger.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/system_basics.h"
#include "core/app/thread_name.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"
#include "core/logs/log_search.h"
#include "core/storage/saved_switch.h"

namespace quorinth {
namespace {

constexpr std::array<std::string_view, 2> GAG_MARKERS = {" | GAGALL", " | GAGVOICE"};

// Lets close() recognise a call from the writer itself, which must not wait for itself.
thread_local const void* running_writer = nullptr;

struct LocalTime {
  std::tm fields{};
  int milliseconds = 0;
};

LocalTime to_local(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  LocalTime local;
  local.milliseconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count());
  local.fields = local_time(static_cast<std::time_t>(seconds.time_since_epoch().count()));
  return local;
}

std::string format_date(const std::tm& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

std::string format_timestamp(const LocalTime& local) {
  const std::tm& t = local.fields;
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, local.milliseconds);
  return text;
}

std::string remove_all(std::string text, std::string_view marker) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
    out.append(text, from, at - from);
    from = at + marker.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string clean_text(std::string_view text) {
  std::string clean = Logger::strip_ansi(text);
  for (const auto marker : GAG_MARKERS) clean = remove_all(std::move(clean), marker);
  while (!clean.empty() && (clean.back() == '\r' || clean.back() == '\n')) clean.pop_back();
  return clean;
}

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

struct Logger::Shared {
  std::filesystem::path logs_path;
  WallClock now;
  Switch timestamps;

  std::mutex close_mutex;  // serialises close()

  // Guards the queue together with the closed and stop flags, so nothing is queued once a
  // close has been decided.
  std::mutex state_mutex;
  std::condition_variable state_changed;
  std::condition_variable writer_done;
  std::deque<std::vector<std::string>> queue;
  bool closed = false;
  bool stop = false;
  bool finished = false;  // the writer has left its loop and flushed

  // Touched only by the writer, or by close() once the writer has finished.
  std::ofstream file;
  std::string current_day;

  void write_entry(const std::vector<std::string>& texts);
  bool open_day_file(const LocalTime& today);
  void flush();
};

bool Logger::Shared::open_day_file(const LocalTime& today) {
  const std::tm& t = today.fields;
  const auto folder =
      logs_path / std::to_string(t.tm_year + 1900) / std::string(english_month_name(t.tm_mon + 1));
  if (file.is_open()) file.close();
  file.clear();
  current_day.clear();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    log_client_error("Error opening log file: " + error.message(), "_open_log_file");
    return false;
  }
  errno = 0;
  file.open(folder / (std::to_string(t.tm_mday) + ".txt"), std::ios::binary | std::ios::app);
  if (!file.is_open()) {
    log_client_error("Error opening log file: " + errno_text(), "_open_log_file");
    file.clear();
    return false;
  }
  current_day = format_date(t);
  return true;
}

void Logger::Shared::write_entry(const std::vector<std::string>& texts) {
  const LocalTime today = to_local(now());
  if (!file.is_open() || format_date(today.fields) != current_day) {
    if (!open_day_file(today)) return;
  }
  // The switch looks at the settings file whenever it is asked: once per line, a flood's lines
  // cost the writer two file-system calls each. The lines of one entry arrived together.
  const bool stamped = timestamps();
  // Lines logged within the same millisecond share their stamp, which is made once.
  std::string stamp;
  std::optional<std::chrono::system_clock::time_point> stamp_made_for;
  for (const auto& text : texts) {
    std::string line = clean_text(text);
    if (stamped) {
      const auto when = std::chrono::floor<std::chrono::milliseconds>(now());
      if (stamp_made_for != when) {
        stamp = format_timestamp(to_local(when));
        stamp_made_for = when;
      }
      if (line.empty()) {
        line = stamp;
      } else {
        line += "\t[";
        line += stamp;
        line += ']';
      }
    }
    line += text_file_line_end();
    errno = 0;
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!file) {
      log_client_error("Error writing log entry: " + errno_text(), "_write");
      // Reopened by the next entry, which may succeed where this one did not.
      file.close();
      file.clear();
      current_day.clear();
      return;
    }
  }
}

void Logger::Shared::flush() {
  if (!file.is_open()) return;
  errno = 0;
  file.flush();
  if (!file) {
    log_client_error("Error writing log entry: " + errno_text(), "_write");
    file.close();
    file.clear();
    current_day.clear();
  }
}

Logger::Logger(std::string session) : Logger(std::move(session), Options{}) {}

Logger::Logger(std::string session, Options options) : shared_(std::make_shared<Shared>()) {
  shared_->logs_path = app_dir() / "logs" / path_from_utf8(session);
  shared_->now =
      options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); };
  shared_->timestamps = options.timestamps ? std::move(options.timestamps)
                                           : [saved = std::make_shared<SavedSwitch>("log_timestamp", true)] {
                                               return saved->on();
                                             };
  // A failure here is reported by the first entry, which tries again.
  std::error_code ignored;
  std::filesystem::create_directories(shared_->logs_path, ignored);
  worker_ = std::thread(run_worker, shared_);
  // Named before it runs where the system allows, so a thread listing taken right after the
  // start already shows it; elsewhere the writer names itself.
  name_started_thread(worker_, "LoggerThread");
}

Logger::~Logger() {
  // After a close that gave up, a second wait would only hold up the exit once more.
  if (!close_waited_.load()) close();
  // Still writing after the time-out: it holds its own reference to the shared state.
  if (worker_.joinable()) worker_.detach();
}

const std::filesystem::path& Logger::logs_path() const { return shared_->logs_path; }

bool Logger::log(std::string message) {
  std::vector<std::string> entry;
  entry.push_back(std::move(message));
  return log(std::move(entry));
}

bool Logger::log(std::vector<std::string> messages) {
  {
    std::lock_guard lock(shared_->state_mutex);
    if (shared_->closed) return false;
    if (messages.empty()) return true;
    shared_->queue.push_back(std::move(messages));
  }
  shared_->state_changed.notify_one();
  return true;
}

void Logger::run_worker(const std::shared_ptr<Shared>& shared) {
  name_this_thread("LoggerThread");
  running_writer = shared.get();
  Shared& s = *shared;
  std::deque<std::vector<std::string>> batch;
  for (;;) {
    {
      std::unique_lock lock(s.state_mutex);
      // Every entry is written and flushed as soon as it is queued, so nothing is due while
      // the queue is empty and the writer sleeps without a timer.
      s.state_changed.wait(lock, [&s] { return s.stop || !s.queue.empty(); });
      if (s.queue.empty()) {
        if (s.stop) break;
        continue;
      }
      batch.swap(s.queue);
    }
    for (const auto& entry : batch) {
      // A failure in one entry (the injected clock, the file system) must not end the writer
      // and lose everything after it.
      try {
        s.write_entry(entry);
      } catch (const std::exception& error) {
        log_client_error(std::string("Error writing log entry: ") + error.what(), "_write");
      } catch (...) {
        log_client_error("Error writing log entry: unknown error", "_write");
      }
    }
    batch.clear();
    s.flush();
  }
  s.flush();
  {
    std::lock_guard lock(s.state_mutex);
    s.finished = true;
  }
  s.writer_done.notify_all();
}

bool Logger::close(std::chrono::duration<double> timeout) {
  Shared& s = *shared_;
  const bool on_writer = running_writer == shared_.get();
  // The writer must not wait on the close lock: a close in progress may be waiting for it.
  std::unique_lock close_lock(s.close_mutex, std::defer_lock);
  if (!on_writer) close_lock.lock();
  {
    std::lock_guard lock(s.state_mutex);
    s.closed = true;
    s.stop = true;
  }
  s.state_changed.notify_all();
  if (on_writer) return false;
  close_waited_ = true;

  // Long enough for any real wait, short enough to stay inside the clock's range.
  constexpr std::chrono::duration<double> longest{std::chrono::hours(24 * 365)};
  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::clamp(timeout, std::chrono::duration<double>::zero(), longest));
  bool finished = false;
  {
    std::unique_lock lock(s.state_mutex);
    finished = s.writer_done.wait_for(lock, wait, [&s] { return s.finished; });
  }
  if (!finished) {
    log_client_error("Timed out waiting for the logger queue to flush.", "Logger.close");
    return false;
  }
  if (worker_.joinable()) worker_.join();
  if (s.file.is_open()) s.file.close();
  return true;
}

std::string Logger::strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) {
        ++end;
      }
      if (end < text.size() && text[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace quorinth
