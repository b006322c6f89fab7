#pragma once
// White space as the server's text may carry it: ASCII blanks and controls, the information
// separators, and the Unicode spaces and line separators, all in UTF-8. Server lines are
// compared after this white space is removed, so a line indented with a no-break space still
// counts as the command it spells.

#include <string>
#include <string_view>

namespace quorinth {

// Byte length of the white-space character that starts at `at`, or 0.
std::size_t space_length_at(std::string_view text, std::size_t at);

// The rest of the white-space helpers are in text_lines.h.
std::string_view strip_leading_space(std::string_view text);

// Without the ASCII white space (space, tab, CR, LF, FF, VT) at both ends: for texts the client
// itself or the system writes, where Unicode spaces are not expected.
std::string_view trim_ascii(std::string_view text);

// Only ASCII letters change; every other byte is kept, so UTF-8 stays valid.
std::string lower_ascii(std::string_view text);

}  // namespace quorinth
