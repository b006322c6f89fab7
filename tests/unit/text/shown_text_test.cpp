#include "core/text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/utf8.h"

namespace quorinth {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string ACUTE = "\xCC\x81";  // U+0301

struct Case {
  const char* name;
  std::string server;
  std::string shown;
};

TEST(shown_text, removes_what_would_hide_or_disguise_text_and_keeps_the_rest) {
  const Case cases[] = {
      {"plain text", "You see a lantern.", "You see a lantern."},
      {"tab kept", "a\tb", "a\tb"},
      {"line end kept", "one\ntwo\n", "one\ntwo\n"},
      {"NUL", std::string("dra\0gon", 7), "dragon"},
      {"other C0 controls", "a\x01\x07\x08\x0b\x0c\r\x1b\x1f" "b", "ab"},
      {"DEL", "a\x7f" "b", "ab"},
      {"C1 controls", "a\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F" "b", "ab"},
      {"no-break space is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"bidirectional overrides", "a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE" "b",
       "ab"},
      {"bidirectional isolates", "a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9" "b", "ab"},
      {"marks that only order text stay", "a\xE2\x80\x8E\xE2\x80\x8F" "b",
       "a\xE2\x80\x8E\xE2\x80\x8F" "b"},
      {"bytes that are not UTF-8", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"accented letters", "caf\xC3\xA9 e" + ACUTE, "caf\xC3\xA9 e" + ACUTE},
      {"Vietnamese stacks", "e\xCC\x82\xCC\x81", "e\xCC\x82\xCC\x81"},
      {"marks up to the limit", "a" + repeat(ACUTE, MAX_JOINED_MARKS),
       "a" + repeat(ACUTE, MAX_JOINED_MARKS)},
      {"marks past the limit", "a" + repeat(ACUTE, 100000) + "b",
       "a" + repeat(ACUTE, MAX_JOINED_MARKS) + "b"},
      {"a removed control does not reset the count", "a" + repeat(ACUTE + "\x01", 20),
       "a" + repeat(ACUTE, MAX_JOINED_MARKS)},
      {"joiners count as marks", "a" + repeat("\xE2\x80\x8D", 50),
       "a" + repeat("\xE2\x80\x8D", MAX_JOINED_MARKS)},
      {"emoji tags count as marks", "\xF0\x9F\x8F\xB4" + repeat("\xF3\xA0\x80\xA1", 40),
       "\xF0\x9F\x8F\xB4" + repeat("\xF3\xA0\x80\xA1", MAX_JOINED_MARKS)},
      {"Hangul syllables are characters of their own",
       repeat("\xEA\xB0\x80", 40), repeat("\xEA\xB0\x80", 40)},
      {"conjoining jamo after a leading one count as marks",
       "\xE1\x84\x80" + repeat("\xE1\x85\xA1", 40),
       "\xE1\x84\x80" + repeat("\xE1\x85\xA1", MAX_JOINED_MARKS)},
      {"marks at a line's start", repeat(ACUTE, 30) + "\n" + repeat(ACUTE, 2),
       repeat(ACUTE, MAX_JOINED_MARKS) + "\n" + repeat(ACUTE, 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_text(c.server), c.shown) << c.name;
    EXPECT_EQ(needs_cleaning(c.server), c.server != c.shown) << c.name;
    EXPECT_TRUE(is_valid_utf8(shown_text(c.server))) << c.name;
  }
}

TEST(shown_text, classes_of_characters) {
  for (char32_t c : {U'\0', U'\x01', U'\r', U'\x1b', U'\x7f', U'\x80', U'\x9f', U'\u202a',
                     U'\u202e', U'\u2066', U'\u2069'}) {
    EXPECT_TRUE(is_hidden_character(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\t', U'\n', U' ', U'a', U'\xa0', U'\u200e', U'\u2029', U'\u2070'}) {
    EXPECT_FALSE(is_hidden_character(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\u0300', U'\u036f', U'\u0483', U'\u093e', U'\u200d', U'\ufe0f',
                     U'\U0001F3FB', U'\U000E0061', U'\u0600'}) {
    EXPECT_TRUE(is_joining_mark(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u02ff', U'\u0370', U'\u0905', U'\u200b', U'\U0001F600'}) {
    EXPECT_FALSE(is_joining_mark(c)) << static_cast<unsigned>(c);
  }
}

TEST(shown_text_filter, cuts_long_lines_into_pieces_that_keep_marks_with_their_letter) {
  ShownTextFilter filter(10);
  std::string out;
  filter.append(repeat("0", 25) + "\n" + "abc", out);
  EXPECT_EQ(out, "0000000000\n0000000000\n00000\nabc");

  // A cut falls before a letter, never between it and its marks; pieces of several runs and of
  // several calls count together.
  out.clear();
  ShownTextFilter marks(4);
  marks.append("abc", out);
  marks.append("d" + ACUTE + ACUTE, out);
  marks.append("e\xC3\xA9", out);
  EXPECT_EQ(out, "abcd" + ACUTE + ACUTE + "\ne\xC3\xA9");

  // The count of marks carries from one call to the next too.
  out.clear();
  ShownTextFilter split;
  split.append("a" + repeat(ACUTE, 5), out);
  split.append(repeat(ACUTE, 5), out);
  EXPECT_EQ(out, "a" + repeat(ACUTE, MAX_JOINED_MARKS));
  split.start_line();
  split.append(repeat(ACUTE, 2), out);
  EXPECT_EQ(out, "a" + repeat(ACUTE, MAX_JOINED_MARKS + 2));
}

TEST(shown_text_filter, runs_without_a_place_to_wrap_are_cut_sooner_than_lines) {
  std::string out;
  ShownTextFilter filter(100, 4);
  filter.append("abcdefghij klm-nopqrs", out);
  EXPECT_EQ(out, "abcd\nefgh\nij klm-nopq\nrs");
  // Ideographs wrap anywhere, so a line of them is cut only at the line limit.
  out.clear();
  ShownTextFilter ideographs(9, 4);
  ideographs.append("\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", out);
  EXPECT_EQ(out, "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\n\xE6\xBC\xA2");
  // Letters outside ASCII count by their bytes, and marks never start a piece.
  out.clear();
  ShownTextFilter accents(100, 4);
  accents.append("\xC3\xA9\xC3\xA9" "e" + ACUTE + "\xC3\xA9", out);
  EXPECT_EQ(out, "\xC3\xA9\xC3\xA9\ne" + ACUTE + "\xC3\xA9");
}

TEST(shown_text_filter, a_megabyte_line_becomes_pieces_of_the_display_limit) {
  ShownTextFilter filter(SHOWN_LINE_MAX_BYTES);
  std::string out;
  filter.append(std::string(1 << 20, '7') + "\n", out);
  std::size_t pieces = 0;
  for (std::size_t from = 0; from < out.size();) {
    const auto end = out.find('\n', from);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - from, SHOWN_LINE_MAX_BYTES);
    ++pieces;
    from = end + 1;
  }
  EXPECT_EQ(pieces, (1u << 20) / SHOWN_LINE_MAX_BYTES);
  EXPECT_EQ(out.size(), (1u << 20) + pieces);
}

}  // namespace
}  // namespace quorinth
