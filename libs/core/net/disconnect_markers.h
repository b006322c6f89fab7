#pragma once
// Banner lines with which the server announces that it is about to close the connection or to
// hand it over to another port. Both the receiving thread and the line dispatch compare a line
// with them, by prefix, after removing its leading white space and lowering its letters.

#include <array>
#include <string>
#include <string_view>

namespace quorinth {

inline constexpr std::array<std::string_view, 7> EXPECTED_DISCONNECT_MARKERS = {
    "*** disconnected ***",
    "*** shutting down:",
    "*** redirecting... ***",
    "*** redirecting connection to new port",
    "*** redirecting connection to new port ***",
    "*** redirecting connection to this port",
    "*** redirecting connection to this port... ***",
};

// Every one of these is also an expected disconnect marker.
inline constexpr std::array<std::string_view, 5> REDIRECT_DISCONNECT_MARKERS = {
    "*** redirecting... ***",
    "*** redirecting connection to new port",
    "*** redirecting connection to new port ***",
    "*** redirecting connection to this port",
    "*** redirecting connection to this port... ***",
};

enum class DisconnectMarker { none, disconnect, redirect };

// What kind of marker `line` (UTF-8) begins with, letter case ignored.
DisconnectMarker classify_disconnect_marker(std::string_view line);

}  // namespace quorinth
