// Memory and processor load have no reader here yet and read "N/A"; the clock speed is what the
// hardware overview reports.

#include "core/app/process.h"
#include "core/commands/system_info.h"

namespace quorinth {
namespace {

class MacSystemInfo final : public SystemInfo {
 public:
  std::optional<MemoryFigures> memory() override { return std::nullopt; }
  std::optional<double> cpu_load_percent() override { return std::nullopt; }
  std::string clock_speed_text() override {
    const auto result = run_capture({"system_profiler", "SPHardwareDataType"});
    if (!result || result->exit_status != 0) return "N/A";
    return clock_speed_from_text(result->output, "Current speed");
  }
};

}  // namespace

std::unique_ptr<SystemInfo> make_system_info() { return std::make_unique<MacSystemInfo>(); }

}  // namespace quorinth
