#pragma once
// The battery sentence: "Battery 42 percent, on battery, about 1 hours 30 minutes remaining."
// One reader per system behind one interface; the wording and the parsing are plain functions.
// Called on the interface thread; the macOS reader blocks it for up to three seconds.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/process.h"
#include "core/commands/command_host.h"

namespace quorinth {

// What the system's battery facility reports.
struct BatteryFacts {
  double percent = 0.0;
  std::optional<bool> power_plugged;      // nothing when the facility cannot tell
  std::optional<long long> seconds_left;  // nothing or negative: unlimited or unknown
};

// ", about 1 hours 30 minutes remaining", ", about 2 hours remaining", ", about 5 minutes
// remaining", or "" for no time, a negative time or less than a minute.
std::string battery_time_text(std::optional<long long> seconds_left);

// The sentence for the facts; "No battery detected." without a battery.
std::string battery_sentence(const std::optional<BatteryFacts>& facts);

// The sentence for the text `pmset -g batt` printed.
std::string pmset_battery_sentence(std::string_view pmset_text);

class BatteryReader {
 public:
  virtual ~BatteryReader() = default;
  virtual std::string battery_status() = 0;
};

// Windows: the system's power status. Only the Windows build has a working one; elsewhere it
// answers as a system without a battery facility.
std::unique_ptr<BatteryReader> make_windows_battery_reader();

// macOS: runs `pmset -g batt` with a three-second limit through `run`.
std::unique_ptr<BatteryReader> make_pmset_battery_reader(TimedRunner run = run_capture_timed);

// Chooses the reader by the platform kind: "mac", then "windows", otherwise the sentence
// "Battery status is not supported on this platform.". Readers may be injected.
std::string get_battery_status(std::string_view platform_kind, BatteryReader* mac_reader = nullptr,
                               BatteryReader* windows_reader = nullptr);

void CheckBatteryStatus(CommandHost& host);

}  // namespace quorinth
