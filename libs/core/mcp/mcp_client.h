#pragma once
// The client's side of MCP 2.1 on one connection: the session (greeting, key, negotiation,
// multi-line messages) and the packages the client speaks on it:
// - dns-org-mud-moo-simpleedit 1.0: a text the server sends to edit opens the local edit, and
//   each save goes back as "dns-org-mud-moo-simpleedit-set"; offered only while local editing
//   is on, so a server falls back to its own editor otherwise;
// - dns-com-vmoo-client 1.0: the client's name and version once agreed, and the output pane's
//   size in characters whenever it changes;
// - dns-com-awns-status 1.0: the server's status text;
// - dns-com-awns-ping 1.0: answered at once.
// Everything it does goes through Hooks, so the connection, the editor and the window are wired
// in by the owner and replaced by recorders in tests. Its errors reach the error log at most once
// a minute for each kind.
//
// Threads: take_line, set_screen_size and connection_closed on the interface thread;
// send_simple_edit_set from an edit's own thread. Calls are serialised inside; send_out_of_band
// is called under that lock so one message's lines never mix with another's, every other hook
// after it is released.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/monotonic_clock.h"
#include "core/logs/repeat_limiter.h"
#include "core/mcp/mcp_session.h"

namespace quorinth::mcp {

inline constexpr std::string_view SIMPLE_EDIT_PACKAGE = "dns-org-mud-moo-simpleedit";
inline constexpr std::string_view CLIENT_INFO_PACKAGE = "dns-com-vmoo-client";
inline constexpr std::string_view STATUS_PACKAGE = "dns-com-awns-status";
inline constexpr std::string_view PING_PACKAGE = "dns-com-awns-ping";

// A text the server sent to edit.
struct SimpleEditContent {
  std::string reference;  // names the text to the server when it comes back
  std::string name;       // for the player
  std::string type;       // "string", "string-list" or "moo-code"
  std::vector<std::string> lines;
};

// A fresh random token of 16 hexadecimal digits.
std::string random_token();

class McpClient {
 public:
  struct Config {
    std::string client_name;
    std::string client_version;
    // Empty: random_token.
    std::function<std::string()> make_token;
    const MonotonicClock* clock = &steady_clock_source();
    std::size_t max_message_bytes = McpSession::DEFAULT_MAX_MESSAGE_BYTES;
    std::size_t max_open_messages = McpSession::DEFAULT_MAX_OPEN_MESSAGES;
  };

  struct Hooks {
    // One out-of-band line, sent as it is (never quoted). Empty: nothing is sent.
    std::function<void(const std::string& line)> send_out_of_band;
    // Asked at every greeting: whether simple edit is offered (the "local_edit" setting).
    std::function<bool()> offer_simple_edit;
    // Interface thread: a text to open in the local edit.
    std::function<void(SimpleEditContent content)> open_simple_edit;
    // Interface thread: the server's status text changed ("" clears it).
    std::function<void(const std::string& text)> show_status;
    // One entry for the error log, already limited. Any thread.
    std::function<void(const std::string& message)> log_error;
  };

  McpClient(Config config, Hooks hooks);

  // A received line beginning "#$#" (leading white space and line end removed). True when it
  // was MCP's: the line is then neither shown, spoken nor logged.
  bool take_line(std::string_view line);

  // One save of a simple edit: the lines as the player saved them. False when no session
  // that speaks simple edit is under way, so nothing was sent.
  bool send_simple_edit_set(const std::string& reference, const std::string& type,
                            const std::vector<std::string>& lines);

  // The output pane's size in characters; sent when it changes and the server takes it.
  void set_screen_size(int columns, int rows);

  // The connection ended: the session with it.
  void connection_closed();

  bool active() const;
  bool speaks(std::string_view package) const;

 private:
  void send_all(const std::vector<std::string>& lines);
  void send_screen_size();
  void log(const std::string& message);

  Config config_;
  Hooks hooks_;
  RepeatLimiter errors_;
  mutable std::mutex mutex_;
  McpSession session_;
  int columns_ = 0;
  int rows_ = 0;
  int sent_columns_ = 0;
  int sent_rows_ = 0;
  std::string status_;
};

}  // namespace quorinth::mcp
