#include "core/commands/battery.h"

#include <cmath>
#include <regex>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

class PmsetBatteryReader final : public BatteryReader {
 public:
  explicit PmsetBatteryReader(TimedRunner run) : run_(std::move(run)) {}

  std::string battery_status() override {
    const auto result = run_({"pmset", "-g", "batt"}, std::chrono::seconds(3));
    if (result.status != TimedCommandResult::Status::finished) {
      return "Unable to get battery status: " + result.error;
    }
    const std::string output(trim_ascii(result.output));
    return pmset_battery_sentence(output.empty() ? trim_ascii(result.error_output) : output);
  }

 private:
  TimedRunner run_;
};

}  // namespace

std::string battery_time_text(std::optional<long long> seconds_left) {
  if (!seconds_left || *seconds_left < 0) return "";
  const long long minutes_total = *seconds_left / 60;
  const long long hours = minutes_total / 60;
  const long long minutes = minutes_total % 60;
  if (hours != 0 && minutes != 0) {
    return ", about " + std::to_string(hours) + " hours " + std::to_string(minutes) +
           " minutes remaining";
  }
  if (hours != 0) return ", about " + std::to_string(hours) + " hours remaining";
  if (minutes != 0) return ", about " + std::to_string(minutes) + " minutes remaining";
  return "";
}

std::string battery_sentence(const std::optional<BatteryFacts>& facts) {
  if (!facts) return "No battery detected.";
  // Halves go to the even neighbour, as the default rounding mode does.
  const long percent = std::lrint(facts->percent);
  std::string status = "power status unknown";
  if (facts->power_plugged) status = *facts->power_plugged ? "plugged in" : "on battery";
  return "Battery " + std::to_string(percent) + " percent, " + status +
         battery_time_text(facts->seconds_left) + ".";
}

std::string pmset_battery_sentence(std::string_view pmset_text) {
  const std::string text(trim_ascii(pmset_text));
  if (text.empty()) return "No battery information available.";
  const auto lowered = lower(text);
  if (contains(lowered, "no batteries") || contains(lowered, "no battery")) {
    return "No battery detected.";
  }
  static const std::regex percent_pattern(R"((\d+(?:\.\d+)?)%)");
  std::smatch percent_match;
  if (!std::regex_search(text, percent_match, percent_pattern)) return "No battery detected.";
  const std::string percent = percent_match[1].str();

  std::string status_part;
  const auto after = text.substr(text.find('%') + 1);
  std::size_t from = 0;
  while (from <= after.size()) {
    auto end = after.find(';', from);
    if (end == std::string::npos) end = after.size();
    const std::string piece(trim_ascii(std::string_view(after).substr(from, end - from)));
    from = end + 1;
    if (!piece.empty()) {
      status_part = lower(piece);
      break;
    }
  }

  std::string status;
  if (contains(status_part, "discharging")) {
    status = "on battery";
  } else if (contains(status_part, "not charging")) {
    status = "plugged in, not charging";
  } else if (contains(status_part, "charging")) {
    status = "charging";
  } else if (contains(status_part, "charged") || contains(lowered, "charged") ||
             contains(lowered, "ac power")) {
    status = "plugged in";
  } else {
    status = "power status unknown";
  }

  std::string time;
  if (status == "on battery") {
    static const std::regex time_pattern(R"((\d+):(\d+))");
    std::smatch time_match;
    if (std::regex_search(text, time_match, time_pattern)) {
      const long long hours = std::stoll(time_match[1].str());
      const long long minutes = std::stoll(time_match[2].str());
      time = battery_time_text(hours * 3600 + minutes * 60);
    }
  }
  return "Battery " + percent + " percent, " + status + time + ".";
}

std::unique_ptr<BatteryReader> make_pmset_battery_reader(TimedRunner run) {
  return std::make_unique<PmsetBatteryReader>(std::move(run));
}

std::string get_battery_status(std::string_view platform_kind, BatteryReader* mac_reader,
                               BatteryReader* windows_reader) {
  try {
    if (contains(platform_kind, "mac")) {
      if (mac_reader) return mac_reader->battery_status();
      return make_pmset_battery_reader()->battery_status();
    }
    if (contains(platform_kind, "windows")) {
      if (windows_reader) return windows_reader->battery_status();
      return make_windows_battery_reader()->battery_status();
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to read the battery: ") + e.what(), "get_battery_status");
    return "Unable to get battery status: " + std::string(e.what());
  }
  return "Battery status is not supported on this platform.";
}

void CheckBatteryStatus(CommandHost& host) {
  host.announce_to_screen_reader(get_battery_status(get_platform_kind()), 1);
}

}  // namespace quorinth
