#pragma once
// One MCP 2.1 session as the client side of it: the server's "#$#mcp" greeting starts it, the
// client answers with a fresh authentication key and offers its packages with mcp-negotiate,
// and from then on only messages carrying that key are taken. Messages with multi-line values
// are assembled from their "#$#*" and "#$#:" lines, within bounds. It takes lines and gives
// back lines to send and whole messages; it does no I/O, keeps no clock and starts no thread.
//
// Threads: none of its own; the owner serialises every call.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mcp/mcp_syntax.h"

namespace quorinth::mcp {

struct Version {
  int major = 0;
  int minor = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};
std::optional<Version> parse_version(std::string_view text);
std::string to_string(Version version);

struct PackageRange {
  std::string name;
  Version min;
  Version max;
};

// A message whole: simple values by keyword, multi-line values as their lines.
struct Message {
  std::string name;  // lowered
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> lines;

  // The value of a simple keyword, or "" when absent.
  std::string value(const std::string& key) const;
};

class McpSession {
 public:
  static constexpr Version PROTOCOL_VERSION{2, 1};
  // A message bigger than this, all its lines together, is dropped.
  static constexpr std::size_t DEFAULT_MAX_MESSAGE_BYTES = 4u << 20;
  // Messages whose multi-line values are still arriving, at most.
  static constexpr std::size_t DEFAULT_MAX_OPEN_MESSAGES = 16;

  struct Config {
    // A fresh secret: the authentication key of each session, and the data tags of the
    // messages sent. Unquoted-string characters only.
    std::function<std::string()> make_token;
    // The packages offered, asked at every greeting (mcp-negotiate is always offered).
    std::function<std::vector<PackageRange>()> offered;
    std::size_t max_message_bytes = DEFAULT_MAX_MESSAGE_BYTES;
    std::size_t max_open_messages = DEFAULT_MAX_OPEN_MESSAGES;
  };

  struct Step {
    // The line was MCP's and is not the player's: not shown, spoken or logged.
    bool consumed = false;
    // Out-of-band lines for the server, in order.
    std::vector<std::string> send;
    // Whole messages of the packages both sides speak, in the order completed.
    std::vector<Message> messages;
    // Packages the server has just said it speaks too, with the version agreed.
    std::vector<std::pair<std::string, Version>> agreed;
    // What went wrong, for the error log; at most one entry per line taken.
    std::vector<std::string> errors;
    // This line was a greeting that began a new session.
    bool started = false;
  };

  explicit McpSession(Config config);

  // One received line that begins with "#$#", without its line end.
  Step take_line(std::string_view line);

  // Whether a session is under way (the greeting answered).
  bool active() const { return active_; }
  const std::string& auth_key() const { return key_; }
  // The version agreed for a package the server has offered, or nothing.
  std::optional<Version> agreed_version(std::string_view package) const;
  bool server_negotiation_ended() const { return negotiation_ended_; }
  // Messages whose multi-line values are still arriving.
  std::size_t open_messages() const { return open_.size(); }

  // The lines of one message from the client, with the session's key and, when it has
  // multi-line values, a fresh data tag. Nothing while no session is under way.
  std::vector<std::string> compose(
      std::string_view name, const std::vector<std::pair<std::string, std::string>>& values,
      const std::vector<std::pair<std::string, std::vector<std::string>>>& multiline = {});

  // The connection is gone: nothing more is taken until the next greeting.
  void reset();

 private:
  struct Pending {
    Message message;
    std::set<std::string> multiline_keys;
    std::size_t bytes = 0;
  };

  void start(const StartLine& greeting, Step& step);
  void take_message(Message message, Step& step);
  std::optional<std::string> package_of(std::string_view message_name) const;

  Config config_;
  bool active_ = false;
  std::string key_;
  // The key of the session a new greeting replaced: servers greet again at log-in, and their
  // answers to the first greeting still arrive after it. Dropped without a word.
  std::string previous_key_;
  std::vector<PackageRange> offered_;
  std::map<std::string, Version> agreed_;
  bool negotiation_ended_ = false;
  std::map<std::string, Pending> open_;
};

}  // namespace quorinth::mcp
