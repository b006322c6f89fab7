#include "core/commands/battery.h"

#include <windows.h>

namespace quorinth {
namespace {

class WindowsBatteryReader final : public BatteryReader {
 public:
  std::string battery_status() override {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) return battery_sentence(std::nullopt);
    // 128: no system battery; 255: the facility does not know, which counts as none.
    if ((status.BatteryFlag & 128) != 0 || status.BatteryFlag == 255 ||
        status.BatteryLifePercent == 255) {
      return battery_sentence(std::nullopt);
    }
    BatteryFacts facts;
    facts.percent = status.BatteryLifePercent;
    if (status.ACLineStatus == 1) facts.power_plugged = true;
    if (status.ACLineStatus == 0) facts.power_plugged = false;
    // Plugged in, the time left is unlimited; (DWORD)-1 means the system cannot tell.
    if (facts.power_plugged != true && status.BatteryLifeTime != static_cast<DWORD>(-1)) {
      facts.seconds_left = static_cast<long long>(status.BatteryLifeTime);
    }
    return battery_sentence(facts);
  }
};

}  // namespace

std::unique_ptr<BatteryReader> make_windows_battery_reader() {
  return std::make_unique<WindowsBatteryReader>();
}

}  // namespace quorinth
