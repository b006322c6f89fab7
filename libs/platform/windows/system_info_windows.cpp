/*
 * Answers the client's memory and processor questions with live Windows figures: the process
 * counters for memory, two samples of the system-wide times for load, the registry for clock
 * speed. A query that Windows refuses gives an empty result or "N/A", not an exception.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <chrono>
#include <thread>

#include "core/commands/system_info.h"

namespace quorinth {
namespace {

// Joins the two 32-bit halves; high 1 and low 5 give 4294967301. The cast comes first because
// shifting a 32-bit value by 32 is undefined.
std::uint64_t ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<CpuTimes> system_times() {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Kernel time includes the idle time.
  return CpuTimes{ticks(idle), ticks(kernel) + ticks(user)};
}

class WindowsSystemInfo final : public SystemInfo {
 public:
  std::optional<MemoryFigures> memory() override {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters))) {
      return std::nullopt;
    }
    // Windows' working set serves for both figures, so a caller that reads either one finds it
    // filled.
    MemoryFigures figures;
    figures.working_set = counters.WorkingSetSize;
    figures.resident_set_size = counters.WorkingSetSize;
    return figures;
  }

  std::optional<double> cpu_load_percent() override {
    const auto before = system_times();
    if (!before) return std::nullopt;
    // Load is the change between two samples, so the calling thread blocks for a full second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto after = system_times();
    if (!after) return std::nullopt;
    return cpu_load_between(*before, *after);
  }

  std::string clock_speed_text() override {
    DWORD mhz = 0;
    DWORD size = sizeof(mhz);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"~MHz", RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS ||
        mhz == 0) {
      return "N/A";
    }
    return std::to_string(mhz) + " MHz";
  }
};

}  // namespace

std::unique_ptr<SystemInfo> make_system_info() { return std::make_unique<WindowsSystemInfo>(); }

}  // namespace quorinth
