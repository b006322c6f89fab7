#pragma once
// The line syntax of MCP 2.1, the out-of-band protocol of the LambdaMOO family: which lines are
// out-of-band, how an in-band line that looks like one is quoted, and how one message line reads
// and is written. Pure functions; no state, no I/O.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorinth::mcp {

inline constexpr std::string_view MESSAGE_PREFIX = "#$#";
inline constexpr std::string_view QUOTE_PREFIX = "#$\"";

// Whether a line of text for the server must go quoted: it begins with either prefix, so a
// server of the family would take it for an out-of-band line or strip its first three
// characters.
bool needs_quote(std::string_view line);
// The line as it goes to the server when it is text (typed, an alias, an edit upload), not one
// of the client's own out-of-band messages.
std::string quote_in_band(std::string_view line);
// The text of a received line the server quoted, or nothing for any other line.
std::optional<std::string_view> unquote_received(std::string_view line);

struct Argument {
  std::string key;  // lowered; without the "*" of a multi-line keyword
  std::string value;
  bool multiline = false;
};

// "#$#name key keyword: value ...": a message, or the start of one with multi-line values.
struct StartLine {
  std::string name;                     // lowered
  std::optional<std::string> auth_key;  // only the greeting and its answer go without
  std::vector<Argument> arguments;      // in the order sent
};
// "#$#* tag keyword: text": one line of a multi-line value.
struct ContinueLine {
  std::string tag;
  std::string key;  // lowered
  std::string text;
};
// "#$#: tag": the end of a message with multi-line values.
struct EndLine {
  std::string tag;
};

using MessageLine = std::variant<StartLine, ContinueLine, EndLine>;

struct Parsed {
  std::optional<MessageLine> line;
  std::string error;  // why the line is not a message line, when `line` is empty
};

// `line` begins with MESSAGE_PREFIX and has no line end.
Parsed parse_message_line(std::string_view line);

// Whether `text` may go as a value without quotes: one or more simple characters.
bool is_unquoted_string(std::string_view text);
// A value as it goes on a message line: bare when it may, else in quotes with '"' and '\'
// escaped.
std::string format_value(std::string_view value);

// The first line of a message: "#$#name key keyword: value ...". A multi-line keyword is given
// with its "*" and an empty value.
std::string format_start_line(std::string_view name, std::string_view auth_key,
                              const std::vector<std::pair<std::string, std::string>>& arguments);
std::string format_continue_line(std::string_view tag, std::string_view key, std::string_view text);
std::string format_end_line(std::string_view tag);

}  // namespace quorinth::mcp
