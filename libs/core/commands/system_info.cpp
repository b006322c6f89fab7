#include "core/commands/system_info.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/app/process.h"
#include "core/app/system_basics.h"
#include "core/logs/error_log.h"
#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<std::uint64_t> kilobytes_field(std::string_view text, std::string_view name) {
  std::size_t from = 0;
  while (from < text.size()) {
    auto end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(from, end - from);
    from = end + 1;
    if (line.substr(0, name.size()) != name) continue;
    std::uint64_t value = 0;
    bool digits = false;
    for (char c : line.substr(name.size())) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        digits = true;
      } else if (digits) {
        break;
      }
    }
    if (digits) return value * 1024;
  }
  return std::nullopt;
}

class ProcSystemInfo final : public SystemInfo {
 public:
  ProcSystemInfo(std::filesystem::path root, Sleeper sleep, std::chrono::milliseconds interval)
      : root_(std::move(root)), sleep_(std::move(sleep)), interval_(interval) {}

  std::optional<MemoryFigures> memory() override {
    MemoryFigures figures;
    if (const auto rollup = read_text(root_ / "self" / "smaps_rollup")) {
      figures.unique_set_size = parse_smaps_rollup_uss(*rollup);
      figures.full_info_read = figures.unique_set_size.has_value();
    }
    if (const auto statm = read_text(root_ / "self" / "statm")) {
      figures.resident_set_size = parse_statm_rss(*statm, memory_page_size());
    }
    if (!figures.full_info_read && !figures.resident_set_size) return std::nullopt;
    return figures;
  }

  std::optional<double> cpu_load_percent() override {
    return sample_cpu_load([this] { return sample(); }, sleep_, interval_);
  }

  std::string clock_speed_text() override {
    const auto text = read_text(root_ / "cpuinfo");
    if (!text) return "N/A";
    return clock_speed_from_text(*text, "cpu MHz");
  }

 private:
  std::optional<CpuTimes> sample() {
    const auto text = read_text(root_ / "stat");
    if (!text) return std::nullopt;
    return parse_proc_stat(*text);
  }

  std::filesystem::path root_;
  Sleeper sleep_;
  std::chrono::milliseconds interval_;
};

class SampledSystemInfo final : public SystemInfo {
 public:
  SampledSystemInfo(SystemReaders readers, Sleeper sleep, std::chrono::milliseconds interval)
      : readers_(std::move(readers)), sleep_(std::move(sleep)), interval_(interval) {}

  std::optional<MemoryFigures> memory() override {
    return readers_.memory ? readers_.memory() : std::nullopt;
  }
  std::optional<double> cpu_load_percent() override {
    if (!readers_.cpu_times) return std::nullopt;
    return sample_cpu_load(readers_.cpu_times, sleep_, interval_);
  }
  std::string clock_speed_text() override {
    return readers_.clock_speed ? readers_.clock_speed() : "N/A";
  }

 private:
  SystemReaders readers_;
  Sleeper sleep_;
  std::chrono::milliseconds interval_;
};

}  // namespace

std::unique_ptr<SystemInfo> make_sampled_system_info(SystemReaders readers, Sleeper sleep,
                                                     std::chrono::milliseconds interval) {
  return std::make_unique<SampledSystemInfo>(std::move(readers), std::move(sleep), interval);
}

std::optional<double> sample_cpu_load(const std::function<std::optional<CpuTimes>()>& read,
                                      const Sleeper& sleep, std::chrono::milliseconds interval) {
  const auto before = read();
  if (sleep) {
    sleep(interval);
  } else {
    std::this_thread::sleep_for(interval);
  }
  const auto after = read();
  if (!before || !after) return std::nullopt;
  return cpu_load_between(*before, *after);
}

CpuTimes cpu_times_from_ticks(std::uint64_t user, std::uint64_t system, std::uint64_t idle,
                              std::uint64_t nice) {
  return CpuTimes{idle, user + system + idle + nice};
}

std::optional<std::string> memory_usage_text(const MemoryFigures& figures) {
  if (figures.full_info_read && figures.unique_set_size.value_or(0) != 0) {
    return "Memory usage: " + megabytes(*figures.unique_set_size) + " MB";
  }
  if (figures.working_set.value_or(0) != 0) {
    return "Working set: " + megabytes(*figures.working_set) + " MB";
  }
  if (figures.resident_set_size) return "RSS: " + megabytes(*figures.resident_set_size) + " MB";
  return std::nullopt;
}


std::unique_ptr<SystemInfo> make_proc_system_info(std::filesystem::path proc_root, Sleeper sleep,
                                                  std::chrono::milliseconds interval) {
  return std::make_unique<ProcSystemInfo>(std::move(proc_root), std::move(sleep), interval);
}

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
  const auto end = text.find('\n');
  const auto line = text.substr(0, end);
  if (line.substr(0, 4) != "cpu ") return std::nullopt;
  std::vector<std::uint64_t> fields;
  std::istringstream in{std::string(line.substr(4))};
  std::uint64_t value = 0;
  while (in >> value) fields.push_back(value);
  if (fields.size() < 4) return std::nullopt;
  // Guest time is already counted in user and nice time.
  const std::size_t counted = std::min<std::size_t>(fields.size(), 8);
  CpuTimes times;
  for (std::size_t i = 0; i < counted; ++i) times.total += fields[i];
  times.idle = fields[3] + (fields.size() > 4 ? fields[4] : 0);
  return times;
}

std::optional<double> cpu_load_between(const CpuTimes& before, const CpuTimes& after) {
  if (after.total < before.total || after.idle < before.idle) return std::nullopt;
  const auto total = after.total - before.total;
  if (total == 0) return 0.0;
  const auto idle = std::min(after.idle - before.idle, total);
  return 100.0 * static_cast<double>(total - idle) / static_cast<double>(total);
}

std::string clock_speed_from_text(std::string_view text, std::string_view needle) {
  std::size_t from = 0;
  while (from <= text.size()) {
    auto end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(from, end - from);
    from = end + 1;
    if (line.find(needle) == std::string_view::npos) continue;
    const auto colon = line.rfind(':');
    const auto value =
        colon == std::string_view::npos ? trim_ascii(line) : trim_ascii(line.substr(colon + 1));
    return std::string(value) + " MHz";
  }
  return "N/A";
}

std::optional<std::uint64_t> parse_smaps_rollup_uss(std::string_view text) {
  const auto clean = kilobytes_field(text, "Private_Clean:");
  const auto dirty = kilobytes_field(text, "Private_Dirty:");
  if (!clean && !dirty) return std::nullopt;
  return clean.value_or(0) + dirty.value_or(0);
}

std::optional<std::uint64_t> parse_statm_rss(std::string_view text, std::uint64_t page_size) {
  std::istringstream in{std::string(text)};
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(in >> size >> resident)) return std::nullopt;
  return resident * page_size;
}

CpuInfo get_cpu_info(SystemInfo& info) {
  CpuInfo result{"N/A", "N/A"};
  try {
    if (const auto load = info.cpu_load_percent()) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f%%", *load);
      result.load = text;
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to read the processor load: ") + e.what(), "get_cpu_info");
  }
  try {
    result.clock_speed = info.clock_speed_text();
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to read the clock speed: ") + e.what(), "get_cpu_info");
  }
  return result;
}

void CheckMemoryUsage(CommandHost& host, SystemInfo& info) {
  std::optional<std::string> text;
  try {
    if (const auto figures = info.memory()) text = memory_usage_text(*figures);
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to read memory usage: ") + e.what(), "CheckMemoryUsage");
  }
  if (!text) {
    log_client_error("Memory usage could not be read", "CheckMemoryUsage");
    return;
  }
  host.announce_to_screen_reader(*text, 1);
}

}  // namespace quorinth
