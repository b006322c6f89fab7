/*
 * Sorts a server line into plain text, disconnect or redirect by lowering a bounded prefix of it
 * and matching that against the two marker tables, so text after a marker does not matter.
 */
#include "core/net/disconnect_markers.h"

#include <algorithm>

#include "core/text/utf8_stream.h"

namespace quorinth {
namespace {

template <std::size_t N>
bool begins_with_any(std::string_view lowered, const std::array<std::string_view, N>& markers) {
  return std::any_of(markers.begin(), markers.end(),
                     [lowered](std::string_view marker) { return lowered.starts_with(marker); });
}

}  // namespace

DisconnectMarker classify_disconnect_marker(std::string_view line) {
  const std::string_view text = strip_leading_white_space(line);
  // Every marker starts with '*', so other lines leave before the string is built; the empty test
  // must precede front().
  if (text.empty() || text.front() != '*') return DisconnectMarker::none;
  // The markers are ASCII, so lowering ASCII letters of the prefix they could match suffices.
  std::size_t longest = 0;
  for (std::string_view marker : EXPECTED_DISCONNECT_MARKERS) {
    longest = std::max(longest, marker.size());
  }
  // At most 46 bytes, the longest marker's length; a shorter line is taken whole.
  std::string lowered(text.substr(0, longest));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A redirect marker absent from the expected table would end here as none.
  if (!begins_with_any(lowered, EXPECTED_DISCONNECT_MARKERS)) return DisconnectMarker::none;
  return begins_with_any(lowered, REDIRECT_DISCONNECT_MARKERS) ? DisconnectMarker::redirect
                                                               : DisconnectMarker::disconnect;
}

}  // namespace quorinth
