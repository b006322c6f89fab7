// Random server lines through an MCP session, greeted or not. What must hold for any input:
// every line the session sends is one out-of-band line; at most one error per line taken; the
// open messages stay within their bound; a message written from any values reads back as
// written; and a quoted line of text unquotes to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/mcp/mcp_session.h"

namespace {

constexpr std::size_t MAX_OPEN = 3;

void check_sent(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!line.starts_with("#$#") || line.find_first_of("\r\n") != std::string::npos) {
      std::abort();
    }
  }
}

// The line as a value, a keyword's value and a quoted line of text.
void check_round_trips(std::string_view piece) {
  std::string value(piece);
  std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
  const std::string line = quorinth::mcp::format_start_line("x-y", "K", {{"v", value}});
  const auto parsed = quorinth::mcp::parse_message_line(line);
  if (!parsed.line) std::abort();
  const auto& start = std::get<quorinth::mcp::StartLine>(*parsed.line);
  // A value that ends in spaces outside quotes cannot exist: it would have been quoted.
  if (start.arguments.size() != 1 || start.arguments[0].value != value) std::abort();
  const std::string quoted = quorinth::mcp::quote_in_band(value);
  if (quorinth::mcp::needs_quote(value)) {
    if (quorinth::mcp::unquote_received(quoted) != std::string_view(value)) std::abort();
  } else if (quoted != value) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  int tokens = 0;
  quorinth::mcp::McpSession::Config config;
  config.make_token = [&tokens] { return "K" + std::to_string(++tokens); };
  config.offered = [] {
    return std::vector<quorinth::mcp::PackageRange>{{"dns-org-mud-moo-simpleedit", {1, 0}, {1, 0}},
                                                    {"dns-com-awns-status", {1, 0}, {1, 0}}};
  };
  config.max_message_bytes = 4096;
  config.max_open_messages = MAX_OPEN;
  quorinth::mcp::McpSession session(config);
  // Most inputs are read inside a session, the way a server's lines arrive after its greeting.
  if (size > 0 && (data[0] & 1) == 0) {
    const auto step = session.take_line("#$#mcp version: 2.1 to: 2.1");
    if (!step.started) std::abort();
    check_sent(step.send);
  }
  for (std::size_t from = 0; from <= input.size();) {
    const std::size_t end = std::min(input.find('\n', from), input.size());
    const std::string_view line = input.substr(from, end - from);
    from = end + 1;
    check_round_trips(line);
    if (!line.starts_with("#$#")) continue;
    const auto step = session.take_line(line);
    check_sent(step.send);
    if (step.errors.size() > 1 || session.open_messages() > MAX_OPEN) std::abort();
    // A line is left to the rest of the client only outside a session, and then untouched.
    if (session.active() && !step.consumed) std::abort();
    if (!step.consumed && (step.started || !step.send.empty() || !step.messages.empty())) {
      std::abort();
    }
    for (const auto& message : step.messages) {
      check_sent(session.compose(message.name, {{"reference", message.value("reference")}},
                                 {{"content", {"a", "#$#b"}}}));
    }
  }
  return 0;
}
