#include "core/text/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/gag_markers.h"

namespace quorinth {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(split_lines, every_line_boundary_splits_and_crlf_counts_once) {
  const std::vector<std::string> boundaries = {"\n",       "\r",           "\r\n",        "\v",
                                               "\f",       "\x1c",         "\x1d",        "\x1e",
                                               "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  for (const auto& boundary : boundaries) {
    SCOPED_TRACE(::testing::PrintToString(boundary));
    EXPECT_EQ(strings(split_lines("a" + boundary + "b")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(strings(split_lines_keep_ends("a" + boundary + "b")),
              (std::vector<std::string>{"a" + boundary, "b"}));
    EXPECT_TRUE(ends_with_line_boundary("a" + boundary));
  }
  // Look-alikes that are no boundary: a tab, and other characters sharing lead bytes.
  EXPECT_EQ(strings(split_lines("a\tb\xc2\xa0"
                                "c\xe2\x80\xa7")),
            (std::vector<std::string>{"a\tb\xc2\xa0"
                                      "c\xe2\x80\xa7"}));
}

TEST(split_lines, a_final_line_end_adds_no_empty_line_but_inner_empty_lines_stay) {
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(strings(split_lines("\n")), (std::vector<std::string>{""}));
  EXPECT_EQ(strings(split_lines("a\n")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(strings(split_lines("a\n\n\rb\r\n")), (std::vector<std::string>{"a", "", "", "b"}));
  EXPECT_EQ(strings(split_lines("a\r\r\n")), (std::vector<std::string>{"a", ""}));
}

TEST(white_space, unicode_spaces_are_trimmed_and_other_text_is_kept) {
  const std::string nbsp = "\xc2\xa0";
  const std::string ideographic = "\xe3\x80\x80";
  EXPECT_EQ(strip_space(" \t" + nbsp + "a b" + ideographic + " "), "a b");
  EXPECT_EQ(strip_trailing_space("  a \t"), "  a");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t" + nbsp));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_EQ(strings(split_words("  sbuf\tMy " + nbsp + "Buffer ")),
            (std::vector<std::string>{"sbuf", "My", "Buffer"}));
  // A broken sequence is an ordinary character, never white space.
  EXPECT_EQ(strip_space("a\xc2"), "a\xc2");
}

TEST(expand_tabs, stops_every_four_characters_counting_characters_not_bytes) {
  struct Case {
    std::string line;
    std::string expanded;
  };
  for (const Case& c : std::vector<Case>{
           {"a\tb", "a   b"},
           {"\tx", "    x"},
           {"abcd\te", "abcd    e"},
           {"\xc3\xa9\tb", "\xc3\xa9   b"},
           {"\x1b[1m\tx", "\x1b[1m    x"},  // the escape sequence takes four columns
           {"a\t\tb", "a       b"},
       }) {
    EXPECT_EQ(expand_tabs(c.line, 4), c.expanded) << ::testing::PrintToString(c.line);
  }
}

TEST(split_into_pieces, cuts_at_the_character_count_without_splitting_a_character) {
  const std::string long_line(50000, 'x');
  const auto pieces = split_into_pieces(long_line, 20000);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 20000u);
  EXPECT_EQ(pieces[1].size(), 20000u);
  EXPECT_EQ(pieces[2].size(), 10000u);

  std::string accented;
  for (int i = 0; i < 5; ++i) accented += "\xc3\xa9";
  EXPECT_EQ(strings(split_into_pieces(accented, 2)),
            (std::vector<std::string>{"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}));
  EXPECT_TRUE(split_into_pieces("", 5).empty());
}

TEST(lower_case, lowers_ascii_and_common_capitals) {
  EXPECT_EQ(lower_case("SBUF \xc3\x89T\xc3\x89 \xd0\x94"), "sbuf \xc3\xa9t\xc3\xa9 \xd0\xb4");
}

TEST(gag_markers, only_a_marker_at_the_very_end_makes_a_line_special) {
  EXPECT_EQ(is_special_text("hello | GAGVOICE"), (SpecialText{true, "hello"}));
  EXPECT_EQ(is_special_text("hello | GAGALL"), (SpecialText{true, "hello"}));
  EXPECT_EQ(is_special_text("hello | GAGALL now"), SpecialText{});
  EXPECT_EQ(is_special_text("hello_GAGVOICE"), SpecialText{});
  EXPECT_EQ(_plain_text_line("hello | GAGALL"), (SpecialText{false, "hello | GAGALL"}));
}

TEST(gag_markers, speech_is_withheld_from_any_bar_or_underscore_marker) {
  struct Case {
    std::string line;
    bool gagged;
  };
  for (const Case& c : std::vector<Case>{
           {"x | GAGVOICE", true},
           {"x|GAGALL", true},
           {"_GAGALL then more words", true},
           {"mid_GAGVOICE line", true},
           {"x |\t \xc2\xa0GAGALL", true},
           {"x | gagall", false},
           {"x GAGALL", false},
           {"x | GAG ALL", false},
           {"x |- GAGALL", false},
       }) {
    EXPECT_EQ(speech_gagged(c.line), c.gagged) << c.line;
  }
}

}  // namespace
}  // namespace quorinth
