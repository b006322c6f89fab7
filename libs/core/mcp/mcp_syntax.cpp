#include "core/mcp/mcp_syntax.h"

#include <algorithm>

namespace quorinth::mcp {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) { return is_alpha(c) || is_digit(c) || c == '-'; }

bool is_simple_char(char c) {
  return is_alpha(c) || is_digit(c) ||
         std::string_view("-~`!@#$%^&()=+{}[]|';?/><.,").find(c) != std::string_view::npos;
}

bool is_ident(std::string_view text) {
  return !text.empty() && is_alpha(text.front()) &&
         std::all_of(text.begin() + 1, text.end(), is_ident_char);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Walks one line; every read moves `at` forward.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }
  // Skips spaces; answers how many.
  std::size_t spaces() {
    const std::size_t from = at;
    while (!done() && text[at] == ' ') ++at;
    return at - from;
  }
  // Everything up to the next space or the end.
  std::string_view token() {
    const std::size_t from = at;
    while (!done() && text[at] != ' ') ++at;
    return text.substr(from, at - from);
  }
};

// A value: a quoted string (with '\' taking the next character as it is) or a bare word. What a
// server sends beyond the grammar's characters (UTF-8 text, a colon) is taken as it comes.
std::optional<std::string> read_value(Cursor& cursor, std::string& error) {
  if (cursor.done()) {
    error = "a keyword without a value";
    return std::nullopt;
  }
  if (cursor.peek() != '"') return std::string(cursor.token());
  std::string value;
  for (++cursor.at; !cursor.done(); ++cursor.at) {
    const char c = cursor.peek();
    if (c == '"') {
      ++cursor.at;
      if (!cursor.done() && cursor.peek() != ' ') {
        error = "text straight after a closing quote";
        return std::nullopt;
      }
      return value;
    }
    if (c == '\\') {
      if (++cursor.at == cursor.text.size()) break;
    }
    value += cursor.peek();
  }
  error = "a quoted value without its closing quote";
  return std::nullopt;
}

Parsed failed(std::string error) { return Parsed{std::nullopt, std::move(error)}; }

Parsed parse_continue(Cursor cursor) {
  if (cursor.spaces() == 0) return failed("no space after \"#$#*\"");
  const std::string_view tag = cursor.token();
  if (!is_unquoted_string(tag)) return failed("a multi-line value without a data tag");
  if (cursor.spaces() == 0) return failed("a multi-line value without a keyword");
  const std::size_t colon = cursor.text.find(':', cursor.at);
  if (colon == std::string_view::npos) return failed("a multi-line value without a keyword");
  const std::string_view key = cursor.text.substr(cursor.at, colon - cursor.at);
  if (!is_ident(key)) return failed("a multi-line value with a bad keyword");
  // Everything after the one space that follows the colon is the line, spaces and all.
  std::string_view text = cursor.text.substr(colon + 1);
  if (text.starts_with(' ')) text.remove_prefix(1);
  return Parsed{ContinueLine{std::string(tag), lowered(key), std::string(text)}, {}};
}

Parsed parse_end(Cursor cursor) {
  cursor.spaces();
  const std::string_view tag = cursor.token();
  cursor.spaces();
  if (!is_unquoted_string(tag) || !cursor.done()) return failed("a bad end of a message");
  return Parsed{EndLine{std::string(tag)}, {}};
}

}  // namespace

bool needs_quote(std::string_view line) {
  return line.starts_with(MESSAGE_PREFIX) || line.starts_with(QUOTE_PREFIX);
}

std::string quote_in_band(std::string_view line) {
  if (!needs_quote(line)) return std::string(line);
  std::string quoted;
  quoted.reserve(QUOTE_PREFIX.size() + line.size());
  quoted.append(QUOTE_PREFIX);
  quoted.append(line);
  return quoted;
}

std::optional<std::string_view> unquote_received(std::string_view line) {
  if (!line.starts_with(QUOTE_PREFIX)) return std::nullopt;
  return line.substr(QUOTE_PREFIX.size());
}

bool is_unquoted_string(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_simple_char);
}

Parsed parse_message_line(std::string_view line) {
  if (!line.starts_with(MESSAGE_PREFIX)) return failed("not an out-of-band line");
  Cursor cursor{line, MESSAGE_PREFIX.size()};
  if (cursor.done()) return failed("an out-of-band line without a message name");
  // Trailing spaces belong to the text of a multi-line value, and to nothing anywhere else.
  if (cursor.peek() == '*') {
    ++cursor.at;
    return parse_continue(cursor);
  }
  while (line.size() > cursor.at && line.back() == ' ') line.remove_suffix(1);
  cursor.text = line;
  if (cursor.peek() == ':') {
    ++cursor.at;
    return parse_end(cursor);
  }

  StartLine start;
  const std::string_view name = cursor.token();
  if (!is_ident(name)) return failed("a bad message name");
  start.name = lowered(name);
  bool first = true;
  while (!cursor.done()) {
    cursor.spaces();
    if (cursor.done()) break;
    const std::size_t token_at = cursor.at;
    std::string_view token = cursor.token();
    if (first && !token.ends_with(':')) {
      if (!is_unquoted_string(token)) return failed("a bad authentication key");
      start.auth_key = std::string(token);
      first = false;
      continue;
    }
    first = false;
    // A keyword is an identifier, a "*" for a multi-line value, and a colon.
    const std::size_t colon = line.find(':', token_at);
    if (colon == std::string_view::npos || colon >= cursor.at) return failed("a bad keyword");
    cursor.at = colon + 1;
    token = line.substr(token_at, colon - token_at);
    Argument argument;
    if (token.ends_with('*')) {
      argument.multiline = true;
      token.remove_suffix(1);
    }
    if (!is_ident(token)) return failed("a bad keyword");
    argument.key = lowered(token);
    if (cursor.spaces() == 0) return failed("no space after a keyword");
    std::string error;
    auto value = read_value(cursor, error);
    if (!value) return failed(error);
    argument.value = std::move(*value);
    const bool repeated =
        std::any_of(start.arguments.begin(), start.arguments.end(),
                    [&](const Argument& other) { return other.key == argument.key; });
    if (repeated) return failed("a keyword given twice");
    start.arguments.push_back(std::move(argument));
  }
  return Parsed{std::move(start), {}};
}

std::string format_value(std::string_view value) {
  if (is_unquoted_string(value)) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string format_start_line(std::string_view name, std::string_view auth_key,
                              const std::vector<std::pair<std::string, std::string>>& arguments) {
  std::string line(MESSAGE_PREFIX);
  line.append(name);
  if (!auth_key.empty()) {
    line += ' ';
    line.append(auth_key);
  }
  for (const auto& [key, value] : arguments) {
    line += ' ';
    line += key;
    line += ": ";
    line += format_value(value);
  }
  return line;
}

std::string format_continue_line(std::string_view tag, std::string_view key,
                                 std::string_view text) {
  std::string line(MESSAGE_PREFIX);
  line += "* ";
  line.append(tag);
  line += ' ';
  line.append(key);
  line += ": ";
  line.append(text);
  return line;
}

std::string format_end_line(std::string_view tag) {
  std::string line(MESSAGE_PREFIX);
  line += ": ";
  line.append(tag);
  return line;
}

}  // namespace quorinth::mcp
