// Systems without a power facility the client knows; the Windows build supplies its own.

#include "core/commands/battery.h"

namespace quorinth {
namespace {

class MissingWindowsBatteryReader final : public BatteryReader {
 public:
  std::string battery_status() override {
    return "Battery status is not supported on this platform.";
  }
};

}  // namespace

std::unique_ptr<BatteryReader> make_windows_battery_reader() {
  return std::make_unique<MissingWindowsBatteryReader>();
}

}  // namespace quorinth
