#include "core/storage/session_actions.h"

#include <limits>

#include "core/storage/session_file.h"

namespace quorinth {
namespace {

using Icon = SessionDialogs::Icon;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The three port and host edits share the shape: ask, check, set, tell, save.
void edit_port(SessionContext context, const char* question, std::string_view field,
               const char* done) {
  const auto answer = context.dialogs.ask_text(question, "Manage port");
  if (!answer) return;
  const auto number = parse_whole_number(*answer);
  if (!number || *number < std::numeric_limits<int>::min() ||
      *number > std::numeric_limits<int>::max()) {
    context.dialogs.message("Invalid number.", "Error", Icon::error);
    return;
  }
  add_ports(context.state, field, static_cast<int>(*number));
  context.dialogs.message(std::string(done) + " '" + std::to_string(*number) + "'.",
                          "Success:", Icon::information);
  save_session(context.state, context.credentials);
}

}  // namespace

std::string trim_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<long long> parse_whole_number(std::string_view text) {
  const std::string trimmed = trim_text(text);
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  constexpr long long kLimit = std::numeric_limits<long long>::max();
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  return negative ? -value : value;
}

bool sessions_menu(SessionContext context) {
  while (true) {
    if (auto marked = find_last_session()) {
      delete_last_session_marker(*marked);
      retrieve_session(context.state, *marked);
      return true;
    }
    const std::vector<std::string> sessions = get_sessions();
    std::vector<std::string> options = sessions;
    options.emplace_back(ADD_SESSION_ENTRY);
    options.emplace_back(REMOVE_SESSION_ENTRY);
    options.emplace_back(EXIT_ENTRY);

    const auto picked = context.dialogs.choose(options, std::string(SESSION_MENU_PROMPT));
    if (!picked || *picked >= options.size()) return false;
    // Positions, not texts: a session that happens to be called "Exit" is a session.
    if (*picked < sessions.size()) {
      retrieve_session(context.state, sessions[*picked]);
      return true;
    }
    const std::size_t fixed = *picked - sessions.size();
    if (fixed == 0) {
      add_session(context);
    } else if (fixed == 1) {
      remove_session(context, sessions);
    } else {
      return false;
    }
  }
}

void add_session(SessionContext context) {
  if (!context.dialogs.collect_new_session(context.state)) return;
  save_session(context.state, context.credentials);
}

void remove_session(SessionContext context, const std::vector<std::string>& sessions) {
  if (sessions.empty()) {
    context.dialogs.message("No sessions to remove!", "Error:", Icon::error);
    return;
  }
  const auto picked =
      context.dialogs.single_choice("Select a session to delete:", "Session Handler", sessions);
  if (!picked || *picked >= sessions.size()) return;
  const std::string& name = sessions[*picked];
  if (!context.dialogs.confirm("Delete this session? (" + name + ")?", "Confirm:")) return;
  delete_session(name, context.credentials);
}

void retrieve_session(ClientState& state, std::string name) { state.session = std::move(name); }

bool set_session_name(SessionContext context) {
  while (true) {
    const auto answer = context.dialogs.ask_text("Enter session name:", "Save Session");
    if (!answer) return false;
    std::string name = trim_text(*answer);
    if (name.empty()) {
      context.dialogs.message("Session name cannot be empty.", "Warning", Icon::warning);
      continue;
    }
    context.state.session_name = name;
    save_session(context.state, context.credentials, {"session_name"});
    context.dialogs.message("Your session name is now " + name + ".",
                            "Success:", Icon::information);
    return true;
  }
}

void handle_connection_info(SessionContext context) {
  while (true) {
    std::vector<std::string> entries = {"Change host name", "Change non-tls port",
                                        "Change tls port"};
    // Only while there is something to allow: the session refuses its plain port.
    const bool tls_required = requires_tls(context.state);
    if (tls_required) entries.emplace_back(ALLOW_PLAIN_ENTRY);
    entries.emplace_back("View data");
    entries.emplace_back("Exit");
    const auto picked =
        context.dialogs.single_choice("Select an option:", "Manage server details", entries);
    if (!picked || *picked >= entries.size()) return;
    const std::string& entry = entries[*picked];
    if (entry == "Change host name") {
      new_host(context);
    } else if (entry == "Change non-tls port") {
      non_tls_port(context);
    } else if (entry == "Change tls port") {
      tls_port(context);
    } else if (entry == ALLOW_PLAIN_ENTRY) {
      allow_plain_connections(context);
    } else if (entry == "View data") {
      context.dialogs.message("HOST '" + context.state.host_name + "' - Non-TLS port '" +
                                  std::to_string(context.state.default_port) + "' - TLS port: '" +
                                  std::to_string(context.state.tls_port) + "'",
                              "Server Details:", Icon::information);
    } else {
      context.dialogs.announce("Exiting.");
      return;
    }
  }
}

void allow_plain_connections(SessionContext context) {
  const std::string host = context.state.host_name;
  if (!context.dialogs.confirm(
          "The server " + host +
              " was reached with encryption before, so the client does not connect to it "
              "without. Allow connecting without encryption when its encrypted port fails? "
              "Everything sent then, the log-in line too, can be read on the way.",
          std::string(ALLOW_PLAIN_ENTRY))) {
    return;
  }
  context.state.verified_tls_host.clear();
  save_session(context.state, context.credentials, {VERIFIED_TLS_HOST_KEY});
  context.dialogs.message(
      "Connections to '" + host + "' may again fall back to the unencrypted port.", "Success",
      Icon::information);
}

void new_host(SessionContext context) {
  const auto answer = context.dialogs.ask_text("Enter the hostname or IP address", "Host name");
  if (!answer) return;
  add_host(context.state, trim_text(*answer));
  context.dialogs.message("Added host '" + context.state.host_name + "'.", "Success",
                          Icon::information);
  save_session(context.state, context.credentials);
}

void non_tls_port(SessionContext context) {
  edit_port(context, "Enter non-TLS port (integer):", "default_port", "Added non-TLS port");
}

void tls_port(SessionContext context) {
  edit_port(context, "Enter TLS port (integer):", "tls_port", "Added TLS port");
}

void add_host(ClientState& state, std::string host) { state.host_name = std::move(host); }

void add_ports(ClientState& state, std::string_view field, int value) {
  if (field == "default_port") state.default_port = value;
  if (field == "tls_port") state.tls_port = value;
}

}  // namespace quorinth
