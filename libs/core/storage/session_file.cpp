#include "core/storage/session_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <limits>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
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
  if (key == "auto_login_string") return state.auto_login_string;
  if (key == "host_name") return state.host_name;
  if (key == "default_port") return state.default_port;
  if (key == "tls_port") return state.tls_port;
  if (key == VERIFIED_TLS_HOST_KEY) return state.verified_tls_host;
  return nullptr;
}

bool is_session_key(std::string_view key) {
  return DEFAULT_SESSION.contains(key) || key == VERIFIED_TLS_HOST_KEY;
}

struct SessionRead {
  nlohmann::ordered_json values = DEFAULT_SESSION;
  std::string verified_tls_host;
  bool login_line_unknown = false;
};

SessionRead read_session(std::string_view session, CredentialStore& credentials,
                         const char* source) {
  SessionRead out;
  if (!is_valid_session_name(session)) {
    std::cout << "Error reading session: invalid session name" << std::endl;
    log_client_error("Error reading session: invalid session name", source);
    return out;
  }
  const auto read = read_json_object(session_path(session));
  if (read.status == JsonObjectRead::Status::invalid) {
    std::cout << "Session file is invalid JSON; using defaults." << std::endl;
  } else if (read.status == JsonObjectRead::Status::failed) {
    std::cout << "Error reading session: " << read.error << std::endl;
    log_client_error("Error reading session: " + read.error, source);
  }
  const auto& file = read.object;
  auto& values = out.values;
  values["session_name"] = text_or_default(file, "session_name");
  values["game_name"] = text_or_default(file, "game_name");
  values["auto_login"] = bool_or_default(file, "auto_login");
  values["host_name"] = text_or_default(file, "host_name");
  values["default_port"] = port_or_default(file, "default_port");
  values["tls_port"] = port_or_default(file, "tls_port");
  out.verified_tls_host = text_or_default(file, VERIFIED_TLS_HOST_KEY.data());

  // A line still kept in the file from before the credential store counts only while the
  // store has none of its own; the next save moves it there.
  const auto lookup = credentials.get(session);
  switch (lookup.status) {
    case CredentialLookup::Status::found:
      values["auto_login_string"] = lookup.secret;
      break;
    case CredentialLookup::Status::absent:
      values["auto_login_string"] = text_or_default(file, "auto_login_string");
      break;
    case CredentialLookup::Status::failed:
      values["auto_login_string"] = text_or_default(file, "auto_login_string");
      out.login_line_unknown = true;
      log_client_error("Error reading the log-in line from the credential store: " + lookup.error,
                       source);
      break;
  }
  return out;
}

// Answers whether the file member may now be written empty.
bool store_login_line(const ClientState& state, CredentialStore& credentials) {
  std::string error;
  if (!state.auto_login_string.empty()) {
    if (credentials.set(state.session, state.auto_login_string, error)) return true;
  } else if (state.login_line_unknown) {
    return true;
  } else if (credentials.remove(state.session, error)) {
    return true;
  }
  log_client_error("Error saving the log-in line to the credential store: " + error,
                   "save_session");
  return false;
}

template <class Keys>
void save_selected(const ClientState& state, CredentialStore& credentials, const Keys& keys) {
  try {
    if (!is_valid_session_name(state.session)) {
      log_client_error("Error saving session: invalid session name", "save_session");
      return;
    }
    const auto path = session_path(state.session);
    auto existing = read_json_object(path);
    if (existing.status == JsonObjectRead::Status::failed) {
      log_client_error("Error saving session: " + existing.error, "save_session");
      return;
    }
    auto merged = std::move(existing.object);

    std::vector<std::string> selected;
    for (const auto& key : keys) {
      if (is_session_key(key)) selected.emplace_back(key);
    }
    const auto kept = merged.find("auto_login_string");
    const bool plaintext_in_file =
        kept != merged.end() && kept->is_string() && !kept->get_ref<const std::string&>().empty();
    if (plaintext_in_file &&
        std::find(selected.begin(), selected.end(), "auto_login_string") == selected.end()) {
      selected.emplace_back("auto_login_string");
    }

    for (const auto& key : selected) {
      if (key != "auto_login_string") {
        merged[key] = session_value(state, key);
      } else if (store_login_line(state, credentials) || !merged.contains(key)) {
        merged[key] = "";
      }
    }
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
  return app_dir() / path_from_utf8(std::string(kMarkerPrefix) + std::string(session) +
                                    std::string(kMarkerSuffix));
}

}  // namespace

fs::path sessions_folder() { return app_dir() / "sessions"; }

bool same_host_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool requires_tls(const ClientState& state) {
  return !state.verified_tls_host.empty() &&
         same_host_name(state.verified_tls_host, state.host_name);
}

fs::path session_path(std::string_view session) {
  return sessions_folder() / path_from_utf8(std::string(session) + ".json");
}

bool session_exists(std::string_view session) {
  if (!is_valid_session_name(session)) return false;
  std::error_code ec;
  return fs::exists(session_path(session), ec);
}

bool is_valid_session_name(std::string_view session) {
  if (session.empty() || session.find('\0') != std::string_view::npos) return false;
  const fs::path file_name = path_from_utf8(std::string(session) + ".json");
  const fs::path path = sessions_folder() / file_name;
  // A separator, a drive or a root inside the name moves the file out of the sessions folder.
  return path.parent_path() == sessions_folder() && path.filename() == file_name;
}

void load_session(ClientState& state, CredentialStore& credentials) {
  try {
    const auto read = read_session(state.session, credentials, "load_session");
    const auto& v = read.values;
    state.session_name = v["session_name"].get<std::string>();
    state.game_name = v["game_name"].get<std::string>();
    state.auto_login = v["auto_login"].get<bool>();
    state.auto_login_string = v["auto_login_string"].get<std::string>();
    state.host_name = v["host_name"].get<std::string>();
    state.default_port = v["default_port"].get<int>();
    state.tls_port = v["tls_port"].get<int>();
    state.verified_tls_host = read.verified_tls_host;
    state.login_line_unknown = read.login_line_unknown;
  } catch (const std::exception& e) {
    log_client_error(std::string("Error reading session: ") + e.what(), "load_session");
  }
}

std::vector<nlohmann::ordered_json> load_session_values(std::string_view session,
                                                        CredentialStore& credentials,
                                                        const std::vector<std::string>& keys) {
  std::vector<nlohmann::ordered_json> out;
  try {
    const auto read = read_session(session, credentials, "load_session");
    if (keys.empty()) {
      for (const auto& item : read.values.items()) out.push_back(item.value());
      return out;
    }
    for (const auto& key : keys) {
      const auto it = read.values.find(key);
      out.push_back(it != read.values.end() ? *it : nlohmann::ordered_json());
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error reading session: ") + e.what(), "load_session");
  }
  return out;
}

void save_session(const ClientState& state, CredentialStore& credentials) {
  save_selected(state, credentials, all_session_keys());
}

void save_session(const ClientState& state, CredentialStore& credentials,
                  const std::vector<std::string>& keys) {
  save_selected(state, credentials, keys);
}

void save_session(const ClientState& state, CredentialStore& credentials,
                  std::initializer_list<std::string_view> keys) {
  save_selected(state, credentials, keys);
}

void delete_session(std::string_view session, CredentialStore& credentials) {
  if (!is_valid_session_name(session)) {
    log_client_error("Error deleting session: invalid session name", "remove_session");
    return;
  }
  std::error_code ec;
  fs::remove(session_path(session), ec);
  if (ec) log_client_error("Error deleting session: " + ec.message(), "remove_session");
  std::string error;
  if (!credentials.remove(session, error)) {
    log_client_error("Error deleting the log-in line from the credential store: " + error,
                     "remove_session");
  }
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
        sessions.push_back(path_to_utf8(path.stem()));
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
      if (auto session = marker_session(path_to_utf8(entry.path().filename()))) return session;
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
    log_client_error("Error saving restart marker: cannot create " + path_to_utf8(path),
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
