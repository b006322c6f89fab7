#pragma once
// Named wall-clock timings from the hot paths, summed per name and written as a table every
// few seconds. Switched on only in development builds; disabled, every call tests one flag.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorinth::profiler {

// Without a path the output is "profiling.txt" in the working directory. Enabling writes the
// opening lines; if that fails the profiler stays off.
void configure(bool enabled, std::optional<std::filesystem::path> path = {},
               double flush_interval = 5.0);
bool enabled();

// Adds one timing. Counts below 1 count as 1 item; the extra note keeps its first 160
// characters. Any thread.
void record(std::string_view name, double elapsed_seconds, double count = 1,
            std::string_view extra = {});

// Writes the table when the flush interval has passed (or when forced).
void maybe_flush(bool force = false);
void flush();

// The table as flush would write it now.
std::string format_snapshot();

// Back to the state of a fresh process: disabled, no statistics. For tests.
void reset();

// Times its scope, also when left by an exception. A disabled span reads no clock.
class Span {
 public:
  explicit Span(std::string_view name, double count = 1, std::string_view extra = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  bool active_ = false;
  std::string name_;
  double count_ = 1;
  std::string extra_;
  std::chrono::steady_clock::time_point start_;
};

[[nodiscard]] inline Span span(std::string_view name, double count = 1,
                               std::string_view extra = {}) {
  return Span(name, count, extra);
}

}  // namespace quorinth::profiler
