#pragma once
// Lines and white space of UTF-8 text as the player's eyes and ears see them: every Unicode
// line boundary splits (LF, CR, CR LF, VT, FF, 0x1C-0x1E, NEL, LS, PS), white space is
// Unicode white space, and columns count characters, not bytes. Pure functions; bytes that
// are not valid UTF-8 count as one ordinary character each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// The lines of `text` without their line ends. A final line end makes no extra empty line;
// an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// As split_lines, each line keeping its own line end.
std::vector<std::string_view> split_lines_keep_ends(std::string_view text);

bool ends_with_line_boundary(std::string_view text);

bool is_unicode_space(char32_t c);

// Empty, or white space only.
bool is_blank(std::string_view text);

std::string_view strip_trailing_space(std::string_view text);
std::string_view strip_space(std::string_view text);

// Splits at runs of white space; no empty words.
std::vector<std::string_view> split_words(std::string_view text);

// Lower case for ASCII and the common Latin, Greek and Cyrillic capitals.
std::string lower_case(std::string_view text);

// Tabs to the next multiple of `tab_size` columns, every character counting as one column.
std::string expand_tabs(std::string_view line, std::size_t tab_size);

// Consecutive pieces of at most `max_chars` characters; never splits a character.
std::vector<std::string_view> split_into_pieces(std::string_view text, std::size_t max_chars);

}  // namespace quorinth
