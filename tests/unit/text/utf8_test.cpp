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

}  // namespace
}  // namespace quorinth
