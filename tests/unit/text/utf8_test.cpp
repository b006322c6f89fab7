#include "core/text/utf8.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(Utf8, OnlyWellFormedSequencesAreCharacters) {
  struct Case {
    std::string bytes;
    std::u32string decoded;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", U"caf\u00E9"},
      {"\xF0\x9F\x99\x82", U"\U0001F642"},
      {"\xC0\x8A", U"\uFFFD\uFFFD"},                      // overlong line feed is not a line feed
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xE2\x82", U"a\uFFFD\uFFFD"},                    // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.bytes), c.decoded) << c.bytes;
  }
  EXPECT_EQ(encode_utf8(decode_utf8("caf\xC3\xA9 \xF0\x9F\x99\x82")),
            "caf\xC3\xA9 \xF0\x9F\x99\x82");
}

TEST(Utf8, LoweringKeepsOneCharacterForOne) {
  EXPECT_EQ(encode_utf8(std::u32string{simple_lower(U'\u00C9'), simple_lower(U'\u0130'),
                                       simple_lower(U'\u0391'), simple_lower(U'\u0416'),
                                       simple_lower(U'\u00D7')}),
            "\xC3\xA9i\xCE\xB1\xD0\xB6\xC3\x97");
}

TEST(Utf8, Utf16PositionsCountTwoUnitsForACharacterPastTheBasicPlane) {
  // "a😀b€c": the emoji is one character and two UTF-16 units; the euro sign one of each.
  const std::string text = "a\xF0\x9F\x98\x80" "b\xE2\x82\xAC" "c";
  const std::pair<long, long> chars_to_units[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4},
                                                  {4, 5}, {5, 6}, {9, 6}};
  for (const auto& [chars, units] : chars_to_units) {
    EXPECT_EQ(utf16_offset(text, chars), units) << chars;
    if (chars <= 5) {
      EXPECT_EQ(char_offset_from_utf16(text, units), chars) << units;
    }
  }
  // Inside the pair: the emoji itself.
  EXPECT_EQ(char_offset_from_utf16(text, 2), 1);
  EXPECT_EQ(char_offset_from_utf16(text, 99), 5);
}

}  // namespace
}  // namespace quorinth
