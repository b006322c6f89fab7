#pragma once
// Session files "sessions/{session}.json" in the application directory, and the restart
// marker "last_session_{session}.txt" that selects a session without the menu.

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"

namespace quorinth {

// The seven session keys with their defaults, in the order a new file lists them.
extern const nlohmann::ordered_json DEFAULT_SESSION;

std::filesystem::path sessions_folder();
std::filesystem::path session_path(std::string_view session);

// Fills the seven session fields of `state` from the file of `state.session`. A missing file
// or key, or a value of the wrong type, gives the default.
void load_session(ClientState& state);

// Writes all seven keys, or the given ones, keeping the file's other members. The log-in line
// is never written to the file: its member is always "".
void save_session(const ClientState& state);
void save_session(const ClientState& state, const std::vector<std::string>& keys);
void save_session(const ClientState& state, std::initializer_list<std::string_view> keys);

// Creates the sessions folder when missing; false (and logged) when that fails.
bool verify_session_folder();

// The session identifiers: the ".json" files of the sessions folder without their extension,
// in the order the folder lists them.
std::vector<std::string> get_sessions();

// Restart markers. The first one the application directory lists wins.
std::optional<std::string> find_last_session();
void save_last_session(std::string_view session);
void delete_last_session_marker(std::string_view session);

}  // namespace quorinth
