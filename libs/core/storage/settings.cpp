#include "core/storage/settings.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <optional>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/storage/json_file.h"

// The minisign public keys a build trusts for updates; the release build names them.
#ifndef QUORINTH_UPDATE_PUBLIC_KEYS
#define QUORINTH_UPDATE_PUBLIC_KEYS ""
#endif

namespace quorinth {

const nlohmann::ordered_json DEFAULT_SETTINGS = {
    {"sound_status", true},
    {"sound_volume", 0.5},
    {"social_status", true},
    {"roundtime_status", true},
    {"command_status", true},
    {"blanklines_status", true},
    {"buffer_value", 128},
    {"fast_reader", false},
    {"font_info", nlohmann::ordered_json::array({nullptr, 14, "Consolas"})},
    {"ground_info", nlohmann::ordered_json::array({nullptr, {211, 211, 211}, {0, 0, 0}})},
    {"auto_update", false},
    {"local_edit_prompt", false},
    {"local_edit", false},
    {"auto_reconnect", false},
    {"no_focus", false},
    {"input_scrolling", false},
    {"main_pos", -1},
    {"content_pos", -1},
    {"sidebar_width", -1},
    {"input_height", -1},
    {"log_timestamp", true},
    {"voiceover_data", nlohmann::ordered_json::array({0, 0.6, 1.0, 1.0})},
    {"fine_volume_steps", false},
};

const std::vector<ProbeTarget> INTERNET_PROBE_TARGETS = {
    {"1.1.1.1", 443},           {"1.1.1.1", 53},         {"8.8.8.8", 53}, {"9.9.9.9", 53},
    {"www.wikipedia.org", 443}, {"www.google.com", 443},
};

namespace {

// Plain and non-reentrant: save_settings never calls back into itself.
std::mutex& settings_save_mutex() {
  static std::mutex m;
  return m;
}

// What the file holds, or an empty object. The console lines are for developers only.
nlohmann::ordered_json read_settings_file() {
  auto read = read_json_object(settings_path());
  switch (read.status) {
    case JsonObjectRead::Status::ok:
    case JsonObjectRead::Status::missing:
      break;
    case JsonObjectRead::Status::invalid:
      std::cout << "Settings file is invalid JSON; using defaults." << std::endl;
      break;
    case JsonObjectRead::Status::failed:
      std::cout << "Error reading settings: " << read.error << std::endl;
      break;
  }
  return std::move(read.object);
}

nlohmann::ordered_json resolve(const nlohmann::ordered_json& file, std::string_view key) {
  if (auto it = file.find(key); it != file.end()) return *it;
  if (auto it = DEFAULT_SETTINGS.find(key); it != DEFAULT_SETTINGS.end()) return *it;
  return nullptr;
}

template <class Keys>
std::vector<nlohmann::ordered_json> resolve_all(const Keys& keys) {
  const auto file = read_settings_file();
  std::vector<nlohmann::ordered_json> values;
  values.reserve(keys.size());
  for (const auto& key : keys) values.push_back(resolve(file, key));
  return values;
}

// The value written for a key: the state's field, or its built-in value when the state has
// none; names outside the table are written as null.
nlohmann::ordered_json current_value(const ClientState& state, std::string_view key) {
  const auto fallback = DEFAULT_SETTINGS.find(key);
  if (fallback == DEFAULT_SETTINGS.end()) return nullptr;
  const auto field = state.settings.find(key);
  const bool has_field = field != state.settings.end();
  if (key == "fast_reader") {
    // Anything but a real true (1, "yes") would turn the faster hand-off on by accident.
    return has_field && field->is_boolean() && field->get<bool>();
  }
  return has_field ? *field : *fallback;
}

template <class Keys>
void save_selected(const ClientState& state, const Keys& keys) {
  try {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> selected;
    selected.reserve(keys.size());
    for (const auto& key : keys) selected.emplace_back(std::string(key), current_value(state, key));

    std::lock_guard lock(settings_save_mutex());
    const auto path = settings_path();
    auto existing = read_json_object(path);
    if (existing.status == JsonObjectRead::Status::failed) {
      log_client_error("Error saving settings: " + existing.error, "save_settings");
      return;
    }
    // A corrupt file counts as empty, so the save replaces it with a proper object.
    auto merged = std::move(existing.object);
    for (auto& [key, value] : selected) merged[key] = std::move(value);
    std::string error;
    if (!write_json_atomically(path, merged, error)) {
      log_client_error("Error saving settings: " + error, "save_settings");
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error saving settings: ") + e.what(), "save_settings");
  }
}

std::vector<std::string_view> table_keys() {
  std::vector<std::string_view> keys;
  keys.reserve(DEFAULT_SETTINGS.size());
  for (const auto& item : DEFAULT_SETTINGS.items()) keys.emplace_back(item.key());
  return keys;
}

std::optional<ProbeTarget> probe_target_from(const nlohmann::ordered_json& entry) {
  if (!entry.is_array() || entry.size() != 2) return std::nullopt;
  const auto& host = entry[0];
  const auto& port = entry[1];
  if (!host.is_string() || host.get_ref<const std::string&>().empty()) return std::nullopt;
  if (!port.is_number_integer()) return std::nullopt;
  if (port.is_number_unsigned()
          ? (port.get<std::uint64_t>() < 1 || port.get<std::uint64_t>() > 65535)
          : (port.get<std::int64_t>() < 1 || port.get<std::int64_t>() > 65535)) {
    return std::nullopt;
  }
  return ProbeTarget{host.get<std::string>(), port.get<int>()};
}

}  // namespace

std::filesystem::path settings_path() { return app_dir() / "settings.json"; }

std::vector<nlohmann::ordered_json> load_settings() { return resolve_all(table_keys()); }

nlohmann::ordered_json load_settings(std::string_view key) {
  return resolve(read_settings_file(), key);
}

std::vector<nlohmann::ordered_json> load_settings(const std::vector<std::string>& keys) {
  return resolve_all(keys);
}

std::vector<nlohmann::ordered_json> load_settings(std::initializer_list<std::string_view> keys) {
  return resolve_all(keys);
}

void save_settings(const ClientState& state) { save_selected(state, table_keys()); }

void save_settings(const ClientState& state, std::string_view key) {
  save_selected(state, std::initializer_list<std::string_view>{key});
}

void save_settings(const ClientState& state, const std::vector<std::string>& keys) {
  save_selected(state, keys);
}

void save_settings(const ClientState& state, std::initializer_list<std::string_view> keys) {
  save_selected(state, keys);
}

void apply_loaded_settings(ClientState& state) {
  state.settings = DEFAULT_SETTINGS;
  const auto keys = table_keys();
  const auto values = load_settings();
  for (std::size_t i = 0; i < keys.size(); ++i) state.settings[std::string(keys[i])] = values[i];
}

std::string home_server_host() {
  const auto file = read_settings_file();
  if (auto it = file.find("home_server_host"); it != file.end() && it->is_string()) {
    // An empty name would never match a server, so it means "not set".
    if (!it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return std::string(kDefaultHomeServerHost);
}

long output_scrollback_lines() {
  // Far past what a pane could lay out, and still a valid position count everywhere.
  constexpr double kMost = 100'000'000;
  const auto file = read_settings_file();
  const auto it = file.find("output_scrollback_lines");
  if (it == file.end() || !it->is_number()) return kDefaultOutputScrollbackLines;
  const double wanted = it->get<double>();
  if (!(wanted >= 1)) return kDefaultOutputScrollbackLines;
  if (wanted < kMinOutputScrollbackLines) return kMinOutputScrollbackLines;
  return wanted > kMost ? static_cast<long>(kMost) : static_cast<long>(wanted);
}

double minimum_contrast() {
  const auto file = read_settings_file();
  const auto it = file.find("minimum_contrast");
  if (it == file.end() || !it->is_number()) return kDefaultMinimumContrast;
  const double wanted = it->get<double>();
  if (std::isnan(wanted)) return kDefaultMinimumContrast;
  return std::clamp(wanted, 1.0, 21.0);
}

std::vector<ProbeTarget> internet_probe_targets() {
  const auto file = read_settings_file();
  const auto it = file.find("internet_probe_targets");
  if (it == file.end() || !it->is_array()) return INTERNET_PROBE_TARGETS;
  std::vector<ProbeTarget> targets;
  for (const auto& entry : *it) {
    if (auto target = probe_target_from(entry)) targets.push_back(std::move(*target));
  }
  return targets.empty() ? INTERNET_PROBE_TARGETS : targets;
}

namespace {

std::vector<std::string> texts_in(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    if (entry.is_string() && !entry.get_ref<const std::string&>().empty()) {
      out.push_back(entry.get<std::string>());
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> update_hosts() {
  const auto file = read_settings_file();
  const auto it = file.find("update_hosts");
  if (it == file.end() || !it->is_array()) return {};
  return texts_in(*it);
}

std::vector<std::string> built_in_update_public_keys() {
  std::vector<std::string> keys;
  std::string key;
  for (const char c : std::string_view(QUORINTH_UPDATE_PUBLIC_KEYS)) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\n') {
      if (!key.empty()) keys.push_back(std::move(key));
      key.clear();
    } else {
      key += c;
    }
  }
  if (!key.empty()) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::string> update_public_keys() {
  const auto file = read_settings_file();
  const auto it = file.find("update_public_keys");
  if (it == file.end() || !it->is_array()) return built_in_update_public_keys();
  return texts_in(*it);
}

std::uint64_t update_max_bytes() {
  const auto file = read_settings_file();
  const auto it = file.find("update_max_bytes");
  if (it == file.end() || !it->is_number()) return kDefaultUpdateMaxBytes;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > 0 ? value : kDefaultUpdateMaxBytes;
  }
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value > 0 ? static_cast<std::uint64_t>(value) : kDefaultUpdateMaxBytes;
  }
  const double value = it->get<double>();
  // Beyond what any disk holds, and still a whole number of bytes.
  constexpr double kMost = 9.0e18;
  if (!(value >= 1)) return kDefaultUpdateMaxBytes;
  return static_cast<std::uint64_t>(std::min(value, kMost));
}

}  // namespace quorinth
