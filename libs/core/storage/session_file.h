#pragma once
// Session files "sessions/{session}.json" in the application directory, the log-in line kept in
// the credential store beside them, and the restart marker "last_session_{session}.txt" that
// selects a session without the menu. Interface thread only: the credential store may block.

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/storage/credential_store.h"

namespace quorinth {

// The seven session keys with their defaults, in the order a new file lists them.
extern const nlohmann::ordered_json DEFAULT_SESSION;

// The session member that remembers the host seen over verified TLS (ClientState's
// verified_tls_host). Not one of the seven: written only when named, so a session never seen
// over TLS keeps the seven members alone.
inline constexpr std::string_view VERIFIED_TLS_HOST_KEY = "verified_tls_host";

// Host names are the same without regard to letter case.
bool same_host_name(std::string_view a, std::string_view b);

// Whether the session must not fall back to its plain port: its host is the one it was seen
// on over verified TLS.
bool requires_tls(const ClientState& state);

std::filesystem::path sessions_folder();
std::filesystem::path session_path(std::string_view session);

// Whether `session` names a file directly inside the sessions folder on this system. Anything
// else (empty, or holding a folder or drive part) would read or write elsewhere and is refused.
bool is_valid_session_name(std::string_view session);

// Whether a session of that name has a file already, by the file system's own rules for names
// (letter case counts only where the system says it does).
bool session_exists(std::string_view session);

// Fills the seven session fields of `state` from the file of `state.session`. A missing file
// or key, or a value of the wrong type, gives the default. The log-in line comes from the
// credential store; a line still kept in the file is used only when the store has no entry,
// and also when the store cannot be reached (logged, never the line itself).
void load_session(ClientState& state, CredentialStore& credentials);

// The values of the listed session keys, in list order, read afresh as load_session reads
// them; no keys answers all seven in table order. A name that is no session key answers null.
std::vector<nlohmann::ordered_json> load_session_values(std::string_view session,
                                                        CredentialStore& credentials,
                                                        const std::vector<std::string>& keys = {});

// Writes all seven keys, or the given ones (VERIFIED_TLS_HOST_KEY among them if wanted),
// keeping the file's other members. The log-in line
// goes to the credential store (an empty line removes the entry) and the file member is written
// "". A save also moves a line still kept in the file into the store. When the store refuses,
// the failure is logged, the line stays in memory, and the file member is left as it was, so a
// line the player has nowhere else is not lost.
void save_session(const ClientState& state, CredentialStore& credentials);
void save_session(const ClientState& state, CredentialStore& credentials,
                  const std::vector<std::string>& keys);
void save_session(const ClientState& state, CredentialStore& credentials,
                  std::initializer_list<std::string_view> keys);

// Deletes the session's file, if it exists, and its credential entry. Its logs and any restart
// marker stay. Failures are logged.
void delete_session(std::string_view session, CredentialStore& credentials);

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
