// A system with no known source of these facts: every figure reads "N/A".

#include "core/commands/system_info.h"

namespace quorinth {
namespace {

class NoSystemInfo final : public SystemInfo {
 public:
  std::optional<MemoryFigures> memory() override { return std::nullopt; }
  std::optional<double> cpu_load_percent() override { return std::nullopt; }
  std::string clock_speed_text() override { return "N/A"; }
};

}  // namespace

std::unique_ptr<SystemInfo> make_system_info() { return std::make_unique<NoSystemInfo>(); }

}  // namespace quorinth
