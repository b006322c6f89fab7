#pragma once
// What the player does with sessions: the start-up sessions menu with adding and removing,
// the rename, and "Manage server details". The decisions live here; every question to the
// player goes through SessionDialogs, which the interface implements with real windows and
// tests with a script. Interface thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/storage/credential_store.h"

namespace quorinth {

inline constexpr std::string_view ADD_SESSION_ENTRY = "Add A New Session";
inline constexpr std::string_view REMOVE_SESSION_ENTRY = "Remove A Session";
inline constexpr std::string_view EXIT_ENTRY = "Exit";
inline constexpr std::string_view SESSION_MENU_PROMPT = "Make a selection:";

class SessionDialogs {
 public:
  enum class Icon { information, warning, error };

  virtual ~SessionDialogs() = default;

  // The type-to-choose menu, every option read out, fuzzy matching on. The 0-based index of
  // the chosen option, or nothing when the player cancelled.
  virtual std::optional<std::size_t> choose(const std::vector<std::string>& options,
                                            const std::string& prompt_line) = 0;
  // The connection dialog for a new session. On OK it has set `session`, `session_name` and
  // the other session fields of `state` and answers true; otherwise `state` is untouched.
  virtual bool collect_new_session(ClientState& state) = 0;
  // A list to pick one entry from; the 0-based index, or nothing on Cancel.
  virtual std::optional<std::size_t> single_choice(const std::string& message,
                                                   const std::string& caption,
                                                   const std::vector<std::string>& options) = 0;
  virtual bool confirm(const std::string& message, const std::string& caption) = 0;
  virtual void message(const std::string& message, const std::string& caption, Icon icon) = 0;
  // A one-line text entry; the text as typed, or nothing on Cancel.
  virtual std::optional<std::string> ask_text(const std::string& message,
                                              const std::string& caption) = 0;
  // Spoken, not shown.
  virtual void announce(const std::string& text) = 0;
};

struct SessionContext {
  ClientState& state;
  CredentialStore& credentials;
  SessionDialogs& dialogs;
};

// The start-up selection. A restart marker is used and deleted first, without any window.
// True with `state.session` set once a session is chosen; false when the player left (cancel
// or "Exit"), in which case the application ends.
bool sessions_menu(SessionContext context);

// "Add A New Session": the connection dialog, then the new session's file with all keys.
void add_session(SessionContext context);
// "Remove A Session": pick one of `sessions`, confirm, delete its file and credential entry.
void remove_session(SessionContext context, const std::vector<std::string>& sessions);
void retrieve_session(ClientState& state, std::string name);

// The rename command. True when `session_name` changed (and was saved), so the caller can
// update the window title.
bool set_session_name(SessionContext context);

// "Manage server details", shown again after each change until Cancel or "Exit". While the
// session refuses its plain port (it was reached over verified TLS), ALLOW_PLAIN_ENTRY stands
// before "View data".
inline constexpr std::string_view ALLOW_PLAIN_ENTRY = "Allow unencrypted connections";
void handle_connection_info(SessionContext context);
// After a confirmation, forgets that the session was reached over verified TLS, so a failing
// TLS port falls back to the plain port again.
void allow_plain_connections(SessionContext context);
// Its three edits; each answers after its own messages, and the dialog is shown again.
void new_host(SessionContext context);
void non_tls_port(SessionContext context);
void tls_port(SessionContext context);
void add_host(ClientState& state, std::string host);
// `field` is "default_port" or "tls_port"; any other name changes nothing.
void add_ports(ClientState& state, std::string_view field, int value);

// Surrounding white space removed; what every dialog answer is taken as.
std::string trim_text(std::string_view text);

// A whole number as typed: optional sign, ASCII digits, surrounding blanks allowed. Numbers
// beyond the range of int saturate, so a range check still refuses them.
std::optional<long long> parse_whole_number(std::string_view text);

}  // namespace quorinth
