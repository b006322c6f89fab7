#include "core/app/client_state.h"

#include <atomic>

namespace quorinth {
namespace {

std::atomic<ClientState*> registered{nullptr};

}  // namespace

bool json_flag(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

nlohmann::json ClientState::value(std::string_view name) const {
  if (name == "session") return session;
  if (name == "session_name") return session_name;
  if (name == "game_name") return game_name;
  if (name == "auto_login") return auto_login;
  if (name == "auto_login_string") return auto_login_string;
  if (name == "host_name") return host_name;
  if (name == "default_port") return default_port;
  if (name == "tls_port") return tls_port;
  if (name == "current_port") return current_port;
  if (name == "scroll_lock") return scroll_lock;
  if (name == "dnd_mode") return static_cast<bool>(dnd_mode);
  if (name == "speech_status") return speech_status;
  if (name == "buffers_allowed") return buffers_allowed;
  if (name == "client_updating") return client_updating;
  if (auto it = settings.find(name); it != settings.end()) return *it;
  if (auto it = named.find(name); it != named.end()) return it->second;
  return nullptr;
}

void ClientState::set_value(std::string_view name, const nlohmann::json& v) {
  auto as_int = [&v](int fallback) { return v.is_number() ? v.get<int>() : fallback; };
  if (name == "current_port") {
    current_port = as_int(current_port);
  } else if (name == "auto_login") {
    auto_login = json_flag(v);
  } else if (name == "auto_login_string") {
    if (v.is_string()) auto_login_string = v.get<std::string>();
  } else if (name == "dnd_mode") {
    dnd_mode = json_flag(v);
  } else if (name == "speech_status") {
    speech_status = json_flag(v);
  } else if (name == "scroll_lock") {
    scroll_lock = json_flag(v);
  } else if (name == "buffers_allowed") {
    buffers_allowed = json_flag(v);
  } else if (name == "client_updating") {
    client_updating = json_flag(v);
  } else if (settings.contains(name)) {
    settings[std::string(name)] = v;
  } else {
    named[std::string(name)] = v;
  }
}

bool client_flag(const ClientState& state, std::string_view name) {
  return json_flag(state.value(name));
}

std::string window_title(std::string_view session_name, std::string_view game_name) {
  const bool blank = session_name.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  if (blank) return std::string(game_name);
  return std::string(session_name) + " " + std::string(game_name);
}

void register_client_state(ClientState* state) { registered.store(state); }

bool get_client_value(std::string_view name, bool default_value) {
  ClientState* state = registered.load();
  if (state == nullptr) return default_value;
  const auto v = state->value(name);
  return v.is_null() ? default_value : json_flag(v);
}

void set_client_value(std::string_view name, const nlohmann::json& value) {
  if (ClientState* state = registered.load()) state->set_value(name, value);
}

}  // namespace quorinth
