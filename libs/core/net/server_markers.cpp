#include "core/net/server_markers.h"

#include <algorithm>
#include <string>

#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` begins with `prefix`, which is lower case, ASCII letters of `text` in either case.
bool starts_with_caseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The line past its leading white space when it can be a banner at all, else empty.
std::string_view banner_candidate(std::string_view line) {
  if (line.empty()) return {};
  if (line.front() != '*') {
    const auto first = static_cast<unsigned char>(line.front());
    // Printable ASCII other than "*" is neither a banner nor white space before one.
    if (first > ' ' && first < 0x7F) return {};
    line = strip_leading_space(line);
    if (!line.starts_with('*')) return {};
  }
  return line;
}

template <std::size_t N>
std::optional<std::string_view> first_match(const std::array<std::string_view, N>& table,
                                            std::string_view line) {
  const std::string_view text = banner_candidate(line);
  if (text.empty()) return std::nullopt;
  const auto it = std::find_if(table.begin(), table.end(), [text](std::string_view marker) {
    return matches_marker(text, marker);
  });
  if (it == table.end()) return std::nullopt;
  return *it;
}

}  // namespace

bool matches_marker(std::string_view text, std::string_view marker) {
  if (!marker.ends_with("***")) return starts_with_caseless(text, marker);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text.size() == marker.size() && starts_with_caseless(text, marker);
}

bool is_quit_command(std::string_view line) {
  const std::string typed = lower_ascii(trim_ascii(line));
  return typed == "@quit" || typed == "quit";
}

bool is_expected_disconnect_line(std::string_view line) {
  return first_match(EXPECTED_DISCONNECT_MARKERS, line).has_value();
}

bool is_redirect_disconnect_line(std::string_view line) {
  return first_match(REDIRECT_DISCONNECT_MARKERS, line).has_value();
}

std::optional<std::string_view> greeting_banner_of(std::string_view line) {
  return first_match(GREETING_BANNERS, line);
}

}  // namespace quorinth
