#include "core/logs/profiler.h"

#include "core/app/session_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorinth::profiler {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kExtraLimit = 160;  // characters, not bytes

struct Stat {
  std::string name;
  std::int64_t calls = 0;
  std::int64_t items = 0;
  double total_ms = 0.0;
  double max_ms = 0.0;
  std::string last_extra;
};

struct State {
  std::atomic<bool> enabled{false};
  // Read without the lock by the interval test; the worst a race does is a second write.
  std::atomic<double> last_flush{0.0};
  std::atomic<double> flush_interval{5.0};

  std::mutex lock;  // guards everything below
  std::optional<fs::path> path;
  std::vector<Stat> stats;  // in order of first use, which breaks ties in the table
  std::unordered_map<std::string, std::size_t> index;

  // Two threads flushing at once would otherwise share one temporary file.
  std::mutex file_lock;
};

State& state() {
  static State s;
  return s;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string local_time_text() {
  const std::tm local = local_time(std::time(nullptr));
  char text[64];
  const auto size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, size);
}

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && characters++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::int64_t item_count(double count) {
  if (!(count >= 1.0)) return 1;  // also NaN
  if (count >= 1e18) return static_cast<std::int64_t>(1e18);
  return static_cast<std::int64_t>(count);
}

std::string three_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string format_table(std::vector<Stat> stats) {
  std::stable_sort(stats.begin(), stats.end(),
                   [](const Stat& a, const Stat& b) { return a.total_ms > b.total_ms; });
  std::string text = "Profiling snapshot " + local_time_text() + "\n";
  text += "name | calls | items | total_ms | avg_ms | max_ms | last_extra\n";
  for (const auto& stat : stats) {
    text += stat.name + " | " + std::to_string(stat.calls) + " | " + std::to_string(stat.items) +
            " | " + three_decimals(stat.total_ms) + " | " +
            three_decimals(stat.total_ms / static_cast<double>(stat.calls)) + " | " +
            three_decimals(stat.max_ms) + " | " + stat.last_extra + "\n";
  }
  return text;
}

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

void flush_at_exit() { maybe_flush(true); }

}  // namespace

void configure(bool enable, std::optional<fs::path> path, double flush_interval) {
  auto& s = state();
  // After state(), so the exit flush runs before the state is destroyed.
  static std::once_flag exit_flush_registered;
  std::call_once(exit_flush_registered, [] { std::atexit(flush_at_exit); });

  s.enabled = false;
  fs::path target = path ? *path : fs::path("profiling.txt");
  {
    std::lock_guard lock(s.lock);
    s.path = target;
  }
  s.flush_interval = flush_interval;
  s.last_flush = monotonic_seconds();
  if (!enable) return;
  try {
    if (const auto folder = target.parent_path(); !folder.empty()) fs::create_directories(folder);
    const std::string opening = "Profiling started " + local_time_text() +
                                "\nTimes are wall-clock milliseconds. avg/max are per call.\n\n";
    std::lock_guard file_lock(s.file_lock);
    if (!write_file(target, opening)) return;
  } catch (...) {
    return;
  }
  s.enabled = true;
}

bool enabled() { return state().enabled.load(std::memory_order_relaxed); }

void record(std::string_view name, double elapsed_seconds, double count, std::string_view extra) {
  auto& s = state();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  try {
    const double ms = elapsed_seconds * 1000.0;
    {
      std::lock_guard lock(s.lock);
      auto [it, added] = s.index.try_emplace(std::string(name), s.stats.size());
      if (added) {
        s.stats.emplace_back();
        s.stats.back().name = name;
      }
      auto& stat = s.stats[it->second];
      stat.calls += 1;
      stat.items += item_count(count);
      stat.total_ms += ms;
      if (stat.calls == 1 || ms > stat.max_ms) stat.max_ms = ms;
      if (!extra.empty()) stat.last_extra = first_characters(extra, kExtraLimit);
    }
    maybe_flush(false);
  } catch (...) {
    // Timing must never break the path it measures.
  }
}

void maybe_flush(bool force) {
  auto& s = state();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  if (!force && monotonic_seconds() - s.last_flush.load() < s.flush_interval.load()) return;
  flush();
}

void flush() {
  auto& s = state();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  try {
    std::vector<Stat> stats;
    fs::path target;
    {
      std::lock_guard lock(s.lock);
      if (!s.path) return;
      target = *s.path;
      stats = s.stats;
      s.last_flush = monotonic_seconds();
    }
    const std::string text = format_table(std::move(stats));
    fs::path temporary = target;
    temporary += ".tmp";
    std::lock_guard file_lock(s.file_lock);
    if (!write_file(temporary, text)) return;
    std::error_code ec;
    fs::rename(temporary, target, ec);
  } catch (...) {
    // The previous snapshot stays; the statistics are written at the next flush.
  }
}

std::string format_snapshot() {
  auto& s = state();
  std::vector<Stat> stats;
  {
    std::lock_guard lock(s.lock);
    stats = s.stats;
  }
  return format_table(std::move(stats));
}

void reset() {
  auto& s = state();
  s.enabled = false;
  std::lock_guard lock(s.lock);
  s.path.reset();
  s.stats.clear();
  s.index.clear();
  s.flush_interval = 5.0;
  s.last_flush = 0.0;
}

Span::Span(std::string_view name, double count, std::string_view extra) {
  if (!enabled()) return;
  active_ = true;
  name_ = name;
  count_ = count;
  extra_ = extra;
  start_ = std::chrono::steady_clock::now();
}

Span::~Span() {
  if (!active_) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  record(name_, elapsed.count(), count_, extra_);
}

}  // namespace quorinth::profiler
