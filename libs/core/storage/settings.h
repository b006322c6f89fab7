#pragma once
// The settings file "settings.json" in the application directory: the single source of truth
// for modules that hold no application object. Readers parse the file afresh on every call, so
// a saved change is seen at the next call; writers merge into what is on disk, so members the
// client does not know (a hand-added "sound_cache_max") survive in place.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"

namespace quorinth {

// The 23 settings keys with their defaults. The order is significant: the no-key load answers
// values in this order and a first save writes the file in it.
extern const nlohmann::ordered_json DEFAULT_SETTINGS;

std::filesystem::path settings_path();

// Callable from any thread; takes no lock. Each value is the file's if present, else the table
// default; a name that is in neither answers null.
std::vector<nlohmann::ordered_json> load_settings();
nlohmann::ordered_json load_settings(std::string_view key);
std::vector<nlohmann::ordered_json> load_settings(const std::vector<std::string>& keys);
std::vector<nlohmann::ordered_json> load_settings(std::initializer_list<std::string_view> keys);

// Writes the state's current values of all 23 keys, one key or the listed keys, leaving every
// other member of the file as it was. Failures go to the error log; the caller sees none.
void save_settings(const ClientState& state);
void save_settings(const ClientState& state, std::string_view key);
void save_settings(const ClientState& state, const std::vector<std::string>& keys);
void save_settings(const ClientState& state, std::initializer_list<std::string_view> keys);

// Start-up: every settings field takes its built-in value, then all 23 are loaded in order.
void apply_loaded_settings(ClientState& state);

// The host name by which the home server is recognised. Read from the file's member
// "home_server_host", which the client never writes itself.
inline constexpr std::string_view kDefaultHomeServerHost = "play.quorinth.game";
std::string home_server_host();

// The most lines the output pane keeps. Read from the file's member "output_scrollback_lines",
// which the client never writes itself: absent, 0 or not a positive number means the default,
// and a smaller limit than the minimum is raised to it.
inline constexpr long kDefaultOutputScrollbackLines = 200000;
inline constexpr long kMinOutputScrollbackLines = 1000;
long output_scrollback_lines();

// The contrast ratio every colour of the output pane reaches against its background. Read from
// the file's member "minimum_contrast", which the client never writes itself: absent or not a
// number means the default, 1 or less turns the rule off (1), and more than black on white
// reaches is the most (21).
inline constexpr double kDefaultMinimumContrast = 4.5;
double minimum_contrast();

// Endpoints the internet probe tries, in order. Read from the file's member
// "internet_probe_targets" (a list of [host, port] pairs), which the client never writes itself.
struct ProbeTarget {
  std::string host;
  int port = 0;
  bool operator==(const ProbeTarget&) const = default;
};
extern const std::vector<ProbeTarget> INTERNET_PROBE_TARGETS;
std::vector<ProbeTarget> internet_probe_targets();

// What updates may do. Read from hand-added members the client never writes itself:
// - "update_hosts": host names an update may be fetched from besides the home server (a list of
//   texts; absent or not a list: none);
// - "update_public_keys": the minisign public keys that may sign an update (a list of texts; when
//   absent, the keys the build was made with, which are none unless the release build named them);
// - "update_max_bytes": the largest download accepted, in bytes (absent or not a positive
//   number: 512 MiB).
inline constexpr std::uint64_t kDefaultUpdateMaxBytes = std::uint64_t{512} << 20;
std::vector<std::string> update_hosts();
std::vector<std::string> update_public_keys();
// The keys built in: the build's list, split at blanks and commas.
std::vector<std::string> built_in_update_public_keys();
std::uint64_t update_max_bytes();

}  // namespace quorinth
