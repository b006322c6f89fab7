#include "core/text/utf8_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace quorinth {
namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

std::string repeat_fffd(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += FFFD;
  return out;
}

TEST(Utf8StreamDecoder, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"valid text passes unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation byte", "\x80x", repeat_fffd(1) + "x"},
      {"overlong two-byte form", "\xC0\xAF", repeat_fffd(2)},
      {"overlong three-byte form", "\xE0\x80\xAF", repeat_fffd(3)},
      {"surrogate", "\xED\xA0\x80", repeat_fffd(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", repeat_fffd(4)},
      {"truncated sequence before ASCII",
       "\xE2\x82"
       "A",
       repeat_fffd(1) + "A"},
      {"truncated sequence before another lead", "\xF0\x9F\xC3\xA9", repeat_fffd(1) + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode(c.bytes), c.text);
    EXPECT_EQ(decoder.pending(), 0u);
  }
}

TEST(Utf8StreamDecoder, HoldsBackACutCharacterUntilTheNextPiece) {
  const std::string stream = "\xF0\x9F\x98\x80 caf\xC3\xA9 \xE2\x82\xAC\xFF";
  Utf8StreamDecoder whole;
  std::string expected = whole.decode(stream);
  for (std::size_t first = 0; first <= stream.size(); ++first) {
    for (std::size_t second = first; second <= stream.size(); ++second) {
      Utf8StreamDecoder decoder;
      std::string text;
      decoder.decode(stream.substr(0, first), text);
      decoder.decode(stream.substr(first, second - first), text);
      decoder.decode(stream.substr(second), text);
      EXPECT_EQ(text, expected) << first << " " << second;
    }
  }
}

}  // namespace
}  // namespace quorinth
