#pragma once
// The markers with which the server keeps a line out of speech or off the screen, and the
// rule that keeps any line carrying a marker in another form out of speech. Pure functions.

#include <string>
#include <string_view>

namespace quorinth {

inline constexpr std::string_view GAGVOICE_MARKER = " | GAGVOICE";
inline constexpr std::string_view GAGALL_MARKER = " | GAGALL";

struct SpecialText {
  bool special = false;
  std::string text;  // the line without its marker; empty when the line is not special

  friend bool operator==(const SpecialText&, const SpecialText&) = default;
};

// A text ending in one of the two markers is special; the answer holds it without the marker.
SpecialText is_special_text(std::string_view text);

// The classifier in force while there is no connection: nothing is special.
SpecialText _plain_text_line(std::string_view line);

// A bar or an underscore, any white space, then "GAGALL" or "GAGVOICE", anywhere in the line.
bool speech_gagged(std::string_view line);

}  // namespace quorinth
