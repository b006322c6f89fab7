// The system facts where core reads them itself (a proc file system) or has none; the Windows
// build takes its own from the system layer.

#include "core/app/process.h"
#include "core/commands/system_info.h"

namespace quorinth {
namespace {

// Systems whose facilities live in the platform layer; the texts fall back to "N/A".
class LimitedSystemInfo final : public SystemInfo {
 public:
  std::optional<MemoryFigures> memory() override { return std::nullopt; }
  std::optional<double> cpu_load_percent() override { return std::nullopt; }
  std::string clock_speed_text() override {
#if defined(__APPLE__)
    const auto result = run_capture({"system_profiler", "SPHardwareDataType"});
    if (!result || result->exit_status != 0) return "N/A";
    return clock_speed_from_text(result->output, "Current speed");
#else
    return "N/A";
#endif
  }
};

}  // namespace

std::unique_ptr<SystemInfo> make_system_info() {
#if defined(__linux__)
  return make_proc_system_info("/proc");
#else
  return std::make_unique<LimitedSystemInfo>();
#endif
}

}  // namespace quorinth
