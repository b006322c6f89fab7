#pragma once
// The fixed banner lines with which the server marks its greetings, the disconnects it means
// and the moves of a connection to another port. Each is compared with a line past its leading
// white space, ASCII letters in either case: a banner closed by "***" only with the whole line
// (trailing white space aside), since players' own text may begin with one; an open-ended
// banner, which the server follows with its reason, by prefix. Every line the server sends
// passes these checks, so they compare in place and turn away at once any line that does not
// begin with "*". The receiving thread and the line dispatch both use these tables; any thread
// may.

#include <array>
#include <optional>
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

// A subset of EXPECTED_DISCONNECT_MARKERS: the connection is being handed to another port.
inline constexpr std::array<std::string_view, 5> REDIRECT_DISCONNECT_MARKERS = {
    "*** redirecting... ***",
    "*** redirecting connection to new port",
    "*** redirecting connection to new port ***",
    "*** redirecting connection to this port",
    "*** redirecting connection to this port... ***",
};

inline constexpr std::array<std::string_view, 6> GREETING_BANNERS = {
    "*** welcome back to quorinth! ***",
    "*** redirecting... ***",
    "*** redirecting connection to this port... ***",
    "*** connected ***",
    // A log-in that takes over the character from another connection, and a new character.
    "*** redirecting old connection to this port ***",
    "*** created ***",
};

// The one greeting that answers with the handshake but does not yet prove the connection good:
// the server sends it before moving the connection away.
inline constexpr std::string_view REDIRECT_GREETING = "*** redirecting... ***";

// The commands with which a player leaves the game ("@quit", "quit"; any letter case, blanks
// around them allowed); the server then closes the connection without a banner.
bool is_quit_command(std::string_view line);

// Whether `text` (leading white space already removed, letters in any case) is the banner
// `marker` (as the tables hold it, lower case) under the rules above.
bool matches_marker(std::string_view text, std::string_view marker);

// Each takes a line as received (not yet in marker form).
bool is_expected_disconnect_line(std::string_view line);
bool is_redirect_disconnect_line(std::string_view line);
// The greeting banner the line is, if any.
std::optional<std::string_view> greeting_banner_of(std::string_view line);

}  // namespace quorinth
