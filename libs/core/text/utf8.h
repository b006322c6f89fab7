#pragma once
// Characters of UTF-8 text, for the places that count, compare or fold characters rather than
// bytes. Only well-formed sequences are characters: an overlong form, a surrogate, a value past
// U+10FFFF or a cut sequence is its first byte alone, marked invalid.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorinth {

struct Utf8Char {
  char32_t c;          // the character, or the lone byte's value when not valid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The character starting at `pos` (which must be inside `text`).
Utf8Char utf8_char_at(std::string_view text, std::size_t pos);

// Every invalid byte becomes U+FFFD, so each input byte is accounted for.
std::u32string decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Text in the Windows Latin code page as UTF-8; the five bytes the code page leaves undefined
// become U+FFFD.
std::string windows_1252_to_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// One character to one character, so offsets in folded text are offsets in the original.
// Covers ASCII and the Latin, Greek and Cyrillic capitals players write; others stay.
char32_t simple_lower(char32_t c);

// Where a toolkit's strings are UTF-16 (Windows), its text positions count UTF-16 units, and a
// character past U+FFFF takes two. These map between such positions and characters of the same
// text; an offset past the end maps to the end, one inside a pair to that pair's character.
long utf16_offset(std::string_view text, long char_offset);
long char_offset_from_utf16(std::string_view text, long utf16_offset);

}  // namespace quorinth
