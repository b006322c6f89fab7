#pragma once
// The client's memory figures, the system's processor load and clock speed, read through one
// small interface with one implementation per system. The parsers are plain functions over
// the texts the system gives, so they are tested on any machine. The load sample blocks its
// caller for the interval, so "cpuinfo" takes it on a worker with a reader of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command_host.h"

namespace quorinth {

struct MemoryFigures {
  bool full_info_read = false;                   // whether the detailed figures were readable
  std::optional<std::uint64_t> unique_set_size;  // bytes only this process holds
  std::optional<std::uint64_t> working_set;      // Windows
  std::optional<std::uint64_t> resident_set_size;
};

// "Memory usage: 12.34 MB", "Working set: ..." or "RSS: ...", the first that has a non-zero
// figure; nothing when no figure is known.
std::optional<std::string> memory_usage_text(const MemoryFigures& figures);

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Nothing when not even the resident set size could be read.
  virtual std::optional<MemoryFigures> memory() = 0;
  // System-wide processor use in percent over the sample interval; blocks for that interval.
  virtual std::optional<double> cpu_load_percent() = 0;
  // "2400.000 MHz", or "N/A".
  virtual std::string clock_speed_text() = 0;
};

// The implementation for the system the client runs on.
std::unique_ptr<SystemInfo> make_system_info();

// Reads the figures from a proc file system (Linux). The sleeper waits out the load sample;
// tests pass their own root and sleeper.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
std::unique_ptr<SystemInfo> make_proc_system_info(
    std::filesystem::path proc_root, Sleeper sleep = {},
    std::chrono::milliseconds interval = std::chrono::seconds(1));

// Parsers of the texts those systems give.
struct CpuTimes {
  std::uint64_t idle = 0;  // idle and waiting for input and output
  std::uint64_t total = 0;
};

// A system whose facts come from calls rather than files (macOS): each reader answers nothing
// when the system would not tell.
struct SystemReaders {
  std::function<std::optional<MemoryFigures>()> memory;
  std::function<std::optional<CpuTimes>()> cpu_times;  // the counters since start-up
  std::function<std::string()> clock_speed;            // "N/A" when unknown
};
std::unique_ptr<SystemInfo> make_sampled_system_info(
    SystemReaders readers, Sleeper sleep = {},
    std::chrono::milliseconds interval = std::chrono::seconds(1));
// The load between two readings `interval` apart.
std::optional<double> sample_cpu_load(const std::function<std::optional<CpuTimes>()>& read,
                                      const Sleeper& sleep, std::chrono::milliseconds interval);
// The processor's tick counters (user, system, idle, nice, as macOS counts them).
CpuTimes cpu_times_from_ticks(std::uint64_t user, std::uint64_t system, std::uint64_t idle,
                              std::uint64_t nice);
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
std::optional<double> cpu_load_between(const CpuTimes& before, const CpuTimes& after);
// The value after the last colon of the first line containing `needle`, trimmed, then " MHz";
// "N/A" without such a line.
std::string clock_speed_from_text(std::string_view text, std::string_view needle);
std::optional<std::uint64_t> parse_smaps_rollup_uss(std::string_view text);
std::optional<std::uint64_t> parse_statm_rss(std::string_view text, std::uint64_t page_size);

// What "cpuinfo" says: the load with one decimal and "%", and the clock speed; "N/A" for
// either when it cannot be had.
struct CpuInfo {
  std::string load;
  std::string clock_speed;
};
CpuInfo get_cpu_info(SystemInfo& info);

void CheckMemoryUsage(CommandHost& host, SystemInfo& info);

}  // namespace quorinth
