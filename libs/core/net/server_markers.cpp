#include "core/net/server_markers.h"

#include <algorithm>

#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

template <std::size_t N>
std::optional<std::string_view> first_prefix(const std::array<std::string_view, N>& table,
                                             std::string_view form) {
  const auto it = std::find_if(table.begin(), table.end(), [form](std::string_view marker) {
    return matches_marker(form, marker);
  });
  if (it == table.end()) return std::nullopt;
  return *it;
}

}  // namespace

bool matches_marker(std::string_view form, std::string_view marker) {
  if (!marker.ends_with("***")) return form.starts_with(marker);
  while (!form.empty() && (form.back() == ' ' || form.back() == '\t' || form.back() == '\n' ||
                           form.back() == '\r')) {
    form.remove_suffix(1);
  }
  return form == marker;
}

bool is_quit_command(std::string_view line) {
  const std::string typed = lower_ascii(trim_ascii(line));
  return typed == "@quit" || typed == "quit";
}

std::string marker_form(std::string_view line) { return lower_ascii(strip_leading_space(line)); }

bool is_expected_disconnect_line(std::string_view line) {
  return first_prefix(EXPECTED_DISCONNECT_MARKERS, marker_form(line)).has_value();
}

bool is_redirect_disconnect_line(std::string_view line) {
  return first_prefix(REDIRECT_DISCONNECT_MARKERS, marker_form(line)).has_value();
}

std::optional<std::string_view> greeting_banner_of(std::string_view line) {
  return first_prefix(GREETING_BANNERS, marker_form(line));
}

}  // namespace quorinth
