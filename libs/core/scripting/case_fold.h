#pragma once
// Letter case folded for matching the player's patterns: ASCII, and the two-byte UTF-8 letters
// of Latin-1, Latin Extended-A, Greek and Cyrillic. Every fold keeps the byte length, so an
// offset into the folded text is the same offset into the original.

#include <string>
#include <string_view>

namespace quorinth {

// Replaces `out` with `text` folded to lower case.
void fold_case_into(std::string_view text, std::string& out);
std::string fold_case(std::string_view text);

}  // namespace quorinth
