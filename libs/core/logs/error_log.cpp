/*
 * Composes stamped entries in memory and appends them to errors.txt, first moving that file into
 * numbered backups once it has outgrown the size limit. Logging and rotation share one mutex and
 * one directory slot filled on first use; the helpers ending in _locked expect the caller to hold
 * that mutex. Exceptions thrown while logging or rotating end as a line on standard output.
 */
#include "core/logs/error_log.h"

#include "core/app/session_clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/app/app_paths.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

// One lock for the size check, rotation and append, so entries from different threads never
// interleave and two threads never rotate at once.
std::mutex& log_mutex() {
  // Built on the first call, so an entry can be logged even while other static objects are still
  // being initialized.
  static std::mutex m;
  return m;
}

std::optional<fs::path>& directory_slot() {
  static std::optional<fs::path> dir;
  return dir;
}

// Needs log_mutex held: the reference points into the shared slot, which set_error_log_directory
// may overwrite once the lock is released.
const fs::path& directory_locked() {
  auto& dir = directory_slot();
  if (!dir) dir = app_dir();
  return *dir;
}

fs::path backup_path(const fs::path& dir, int index) {
  return dir / ("errors_" + std::to_string(index) + ".txt");
}

std::string time_stamp_line() {
  const std::tm local = local_time(std::time(nullptr));
  char text[64];
  const auto size = std::strftime(text, sizeof text, "[%Y-%m-%d %H:%M:%S]", &local);
  return std::string(text, size);
}

std::string compose_entry(const std::vector<std::string>& lines) {
  std::string entry = time_stamp_line();
  entry += '\n';
  for (const auto& line : lines) {
    entry += line;
    entry += '\n';
  }
  entry += "Client Version: ";
  entry += zarnik_version();
  entry += "\n\n\n\n";
  return entry;
}

void rotate_locked(const fs::path& dir) {
  fs::create_directories(dir);
  fs::remove(backup_path(dir, MAX_BACKUPS));
  // Runs from the highest number down so that each target name is already free: errors_4 becomes
  // errors_5 before errors_3 becomes errors_4. Gaps in the numbering are skipped.
  for (int i = MAX_BACKUPS - 1; i >= 1; --i) {
    const auto from = backup_path(dir, i);
    if (fs::exists(from)) fs::rename(from, backup_path(dir, i + 1));
  }
  const auto current = dir / "errors.txt";
  if (fs::exists(current)) fs::rename(current, backup_path(dir, 1));
}

void append_whole(const fs::path& file, const std::string& entry) {
  std::ofstream out;
  // Unbuffered, so the entry reaches the file in one write rather than in buffer-sized pieces.
  out.rdbuf()->pubsetbuf(nullptr, 0);
  out.open(file, std::ios::binary | std::ios::app);
  if (!out) {
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  }
  out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
  // Closing before the last check also catches an error that shows up only on close.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  }
}

void report_failure(const char* what) { std::cout << "Logging failed: " << what << std::endl; }

}  // namespace

void log_client_error_lines(const std::vector<std::string>& lines) {
  try {
    const std::string entry = compose_entry(lines);
    std::lock_guard lock(log_mutex());
    const fs::path& dir = directory_locked();
    fs::create_directories(dir);
    const auto current = dir / "errors.txt";
    std::error_code ec;
    // The size is tested before appending, so a file of exactly 5242880 bytes still takes this
    // entry and ends above the limit.
    if (fs::is_regular_file(current, ec) && fs::file_size(current) > MAX_LOG_SIZE) {
      rotate_locked(dir);
    }
    append_whole(current, entry);
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("unknown error");
  }
}

void rotate_logs() {
  try {
    std::lock_guard lock(log_mutex());
    rotate_locked(directory_locked());
  } catch (const std::exception& e) {
    report_failure(e.what());
  }
}

std::filesystem::path error_log_directory() {
  // The path is returned as a copy, because the slot may change after the lock is gone.
  std::lock_guard lock(log_mutex());
  return directory_locked();
}

void set_error_log_directory(const std::filesystem::path& dir) {
  std::lock_guard lock(log_mutex());
  directory_slot() = dir;
}

}  // namespace quorinth
