#include "core/storage/session_form.h"

#include <algorithm>

#include "core/storage/session_actions.h"
#include "core/storage/session_file.h"

namespace quorinth {
namespace {

std::string folded(std::string_view text) {
  std::string out = trim_text(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

bool in_port_range(const std::string& text) {
  const auto value = parse_whole_number(text);
  return value && *value >= 1 && *value <= 65535;
}

}  // namespace

GamePresets game_presets(std::string_view home_server_host) {
  return {{std::string(HOME_PRESET), {"Quorinth", std::string(home_server_host), "7979", "7799"}}};
}

std::vector<std::string> preset_choices(const GamePresets& presets) {
  std::vector<std::string> names;
  for (const auto& [name, values] : presets) names.push_back(name);  // a map is sorted
  names.emplace_back(CUSTOM_PRESET);
  return names;
}

std::string initial_preset(const GamePresets& presets) {
  return std::string(presets.contains(std::string(HOME_PRESET)) ? HOME_PRESET : CUSTOM_PRESET);
}

std::optional<std::string> matching_preset(const GamePresets& presets, std::string_view game_name,
                                           std::string_view host, std::string_view default_port,
                                           std::string_view tls_port) {
  if (game_name.empty() || host.empty() || default_port.empty() || tls_port.empty()) {
    return std::nullopt;
  }
  for (const auto& [name, preset] : presets) {
    if (folded(game_name) == folded(preset.game_name) && folded(host) == folded(preset.host) &&
        trim_text(default_port) == trim_text(preset.default_port) &&
        trim_text(tls_port) == trim_text(preset.tls_port)) {
      return name;
    }
  }
  return std::nullopt;
}

namespace {

bool all_empty(const GamePreset& fields) {
  return trim_text(fields.game_name).empty() && trim_text(fields.host).empty() &&
         trim_text(fields.default_port).empty() && trim_text(fields.tls_port).empty();
}

std::string described(std::string_view preset, const GamePreset& fields) {
  const auto value = [](const std::string& text) {
    const std::string trimmed = trim_text(text);
    return trimmed.empty() ? std::string("empty") : trimmed;
  };
  return std::string(preset) + " preset: game name " + value(fields.game_name) + ", host " +
         value(fields.host) + ", default port " + value(fields.default_port) + ", TLS port " +
         value(fields.tls_port) + ".";
}

}  // namespace

PresetChooser::PresetChooser(GamePresets presets, GamePreset initial)
    : presets_(std::move(presets)) {
  if (!all_empty(initial)) own_ = std::move(initial);
}

void PresetChooser::typed(const GamePreset& fields) { own_ = fields; }

PresetChooser::Choice PresetChooser::choose(std::string_view preset, const GamePreset& fields) {
  if (const auto it = presets_.find(std::string(preset)); it != presets_.end()) {
    return {it->second, described(preset, it->second)};
  }
  const GamePreset shown = own_.value_or(fields);
  return {shown, described(preset, shown)};
}

std::optional<std::string> session_form_problem(const SessionForm& form) {
  const std::string session_name = trim_text(form.session_name);
  if (session_name.empty()) return "Session name is required.";
  // The name becomes a file name; characters that mean a folder or a drive on any system
  // would put the file somewhere else.
  if (session_name.find_first_of("/\\:") != std::string::npos ||
      !is_valid_session_name(session_name)) {
    return "Session name cannot contain /, \\ or :.";
  }
  if (trim_text(form.game_name).empty()) return "Game name is required.";
  if (trim_text(form.host).empty()) return "Host is required.";
  const std::string default_port = trim_text(form.default_port);
  const std::string tls_port = trim_text(form.tls_port);
  if (default_port.empty() || tls_port.empty()) return "Both ports are required.";
  if (!parse_whole_number(default_port) || !parse_whole_number(tls_port)) {
    return "Ports must be integers.";
  }
  if (!in_port_range(default_port) || !in_port_range(tls_port)) {
    return "Ports must be between 1 and 65535.";
  }
  return std::nullopt;
}

bool is_digits_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace quorinth
