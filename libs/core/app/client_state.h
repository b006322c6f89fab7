#pragma once
// The client's shared state, without any window: the session, the settings fields and the
// flags that several subsystems read. The application object owns one and registers it, so
// modules without a reference to it can still read and write named values.

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorinth {

// A flag that the interface thread writes while worker threads read it; copies as a bool.
class SharedFlag {
 public:
  SharedFlag(bool value = false) : value_(value) {}  // NOLINT: stands for a bool
  SharedFlag(const SharedFlag& other) : value_(other.value_.load()) {}
  SharedFlag& operator=(const SharedFlag& other) {
    value_.store(other.value_.load());
    return *this;
  }
  SharedFlag& operator=(bool value) {
    value_.store(value);
    return *this;
  }
  operator bool() const { return value_.load(); }  // NOLINT: stands for a bool

 private:
  std::atomic<bool> value_;
};

struct ClientState {
  // The chosen session (file name without ".json") and its seven values.
  std::string session;
  std::string session_name;
  std::string game_name;
  bool auto_login = false;
  std::string auto_login_string;
  std::string host_name;
  int default_port = 0;
  int tls_port = 0;
  // Set when the credential store could not be read as the session loaded: an empty log-in line
  // then means "unknown", and a save must not erase whatever entry the store holds.
  bool login_line_unknown = false;
  // The host this session last reached over TLS with a verified certificate. While it is the
  // session's host, the client never falls back to the plain port: a TLS port that stops
  // answering may be someone in the middle. Stored in the session file beside the seven keys.
  std::string verified_tls_host;

  int current_port = 0;  // port of the last successful connection; kept after a disconnect
  bool scroll_lock = false;
  SharedFlag dnd_mode = false;  // also read by the sound worker
  bool speech_status = false;  // the speech gag: server output is not spoken; never stored
  bool buffers_allowed = false;
  bool client_updating = false;
  double start_time = 0.0;  // wall-clock seconds at which the session clock started

  // One member per settings key, same names, in settings-table order.
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();

  // Values created by name through set_client_value that are no field above.
  std::map<std::string, nlohmann::json, std::less<>> named;

  // The value of a field by name, or nullptr when there is none.
  nlohmann::json value(std::string_view name) const;
  void set_value(std::string_view name, const nlohmann::json& value);
};

// Whether a value is on: booleans as they are; numbers, texts and lists when not zero or empty;
// anything else off.
bool json_flag(const nlohmann::json& value);

// Whether a named value is on: false when missing, else as json_flag.
bool client_flag(const ClientState& state, std::string_view name);

// Window title from the session: the game name alone when the session name is blank.
std::string window_title(std::string_view session_name, std::string_view game_name);

// The process-wide state that get_client_value and set_client_value reach.
void register_client_state(ClientState* state);
bool get_client_value(std::string_view name, bool default_value = false);
void set_client_value(std::string_view name, const nlohmann::json& value);

}  // namespace quorinth
