#include "core/storage/session_file.h"

#include <fstream>
#include <iostream>
#include <limits>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/storage/json_file.h"

namespace quorinth {

const nlohmann::ordered_json DEFAULT_SESSION = {
    {"session_name", ""}, {"game_name", ""},   {"auto_login", false}, {"auto_login_string", ""},
    {"host_name", ""},    {"default_port", 0}, {"tls_port", 0},
};

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerPrefix = "last_session_";
constexpr std::string_view kMarkerSuffix = ".txt";

std::string text_or_default(const nlohmann::ordered_json& file, const char* key) {
  const auto it = file.find(key);
  return it != file.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_or_default(const nlohmann::ordered_json& file, const char* key) {
  const auto it = file.find(key);
  return it != file.end() && it->is_boolean() && it->get<bool>();
}

int port_or_default(const nlohmann::ordered_json& file, const char* key) {
  const auto it = file.find(key);
  if (it == file.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? 0
               : static_cast<int>(value);
  }
  const auto value = it->get<std::int64_t>();
  return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()
             ? 0
             : static_cast<int>(value);
}

nlohmann::ordered_json session_value(const ClientState& state, std::string_view key) {
  if (key == "session_name") return state.session_name;
  if (key == "game_name") return state.game_name;
  if (key == "auto_login") return state.auto_login;
  // The log-in line is a secret: it belongs in the credential store, never in a plain file.
  if (key == "auto_login_string") return "";
  if (key == "host_name") return state.host_name;
  if (key == "default_port") return state.default_port;
  if (key == "tls_port") return state.tls_port;
  return nullptr;
}

template <class Keys>
void save_selected(const ClientState& state, const Keys& keys) {
  try {
    const auto path = session_path(state.session);
    auto existing = read_json_object(path);
    if (existing.status == JsonObjectRead::Status::failed) {
      log_client_error("Error saving session: " + existing.error, "save_session");
      return;
    }
    auto merged = std::move(existing.object);
    for (const auto& key : keys) merged[std::string(key)] = session_value(state, key);
    std::string error;
    if (!write_json_atomically(path, merged, error)) {
      log_client_error("Error saving session: " + error, "save_session");
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error saving session: ") + e.what(), "save_session");
  }
}

std::vector<std::string> all_session_keys() {
  std::vector<std::string> keys;
  for (const auto& item : DEFAULT_SESSION.items()) keys.push_back(item.key());
  return keys;
}

std::optional<std::string> marker_session(const std::string& file_name) {
  const auto min = kMarkerPrefix.size() + kMarkerSuffix.size();
  if (file_name.size() <= min) return std::nullopt;
  if (file_name.compare(0, kMarkerPrefix.size(), kMarkerPrefix) != 0) return std::nullopt;
  if (file_name.compare(file_name.size() - kMarkerSuffix.size(), kMarkerSuffix.size(),
                        kMarkerSuffix) != 0) {
    return std::nullopt;
  }
  return file_name.substr(kMarkerPrefix.size(), file_name.size() - min);
}

fs::path marker_path(std::string_view session) {
  return app_dir() /
         (std::string(kMarkerPrefix) + std::string(session) + std::string(kMarkerSuffix));
}

}  // namespace

fs::path sessions_folder() { return app_dir() / "sessions"; }

fs::path session_path(std::string_view session) {
  return sessions_folder() / (std::string(session) + ".json");
}

void load_session(ClientState& state) {
  try {
    const auto read = read_json_object(session_path(state.session));
    if (read.status == JsonObjectRead::Status::invalid) {
      std::cout << "Session file is invalid JSON; using defaults." << std::endl;
    } else if (read.status == JsonObjectRead::Status::failed) {
      std::cout << "Error reading session: " << read.error << std::endl;
      log_client_error("Error reading session: " + read.error, "load_session");
    }
    const auto& file = read.object;
    state.session_name = text_or_default(file, "session_name");
    state.game_name = text_or_default(file, "game_name");
    state.auto_login = bool_or_default(file, "auto_login");
    // A line still kept in the file from before the credential store is the one to use.
    state.auto_login_string = text_or_default(file, "auto_login_string");
    state.host_name = text_or_default(file, "host_name");
    state.default_port = port_or_default(file, "default_port");
    state.tls_port = port_or_default(file, "tls_port");
  } catch (const std::exception& e) {
    log_client_error(std::string("Error reading session: ") + e.what(), "load_session");
  }
}

void save_session(const ClientState& state) { save_selected(state, all_session_keys()); }

void save_session(const ClientState& state, const std::vector<std::string>& keys) {
  save_selected(state, keys);
}

void save_session(const ClientState& state, std::initializer_list<std::string_view> keys) {
  save_selected(state, keys);
}

bool verify_session_folder() {
  std::error_code ec;
  fs::create_directories(sessions_folder(), ec);
  if (ec) {
    log_client_error("Error creating sessions folder: " + ec.message(), "verify_session_folder");
    return false;
  }
  return true;
}

std::vector<std::string> get_sessions() {
  std::vector<std::string> sessions;
  if (!verify_session_folder()) return sessions;
  try {
    for (const auto& entry : fs::directory_iterator(sessions_folder())) {
      const auto& path = entry.path();
      if (path.extension() == ".json" && !entry.is_directory()) {
        sessions.push_back(path.stem().string());
      }
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error listing sessions: ") + e.what(), "get_sessions");
  }
  return sessions;
}

std::optional<std::string> find_last_session() {
  try {
    for (const auto& entry : fs::directory_iterator(app_dir())) {
      if (auto session = marker_session(entry.path().filename().string())) return session;
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error finding restart marker: ") + e.what(), "find_last_session");
  }
  return std::nullopt;
}

void save_last_session(std::string_view session) {
  const auto path = marker_path(session);
  // Append mode creates the marker without emptying one that is already there.
  std::ofstream marker(path, std::ios::binary | std::ios::app);
  if (!marker) {
    log_client_error("Error saving restart marker: cannot create " + path.string(),
                     "save_last_session");
  }
}

void delete_last_session_marker(std::string_view session) {
  std::error_code ec;
  fs::remove(marker_path(session), ec);
  if (ec) {
    log_client_error("Error deleting restart marker: " + ec.message(), "delete_last_session");
  }
}

}  // namespace quorinth
