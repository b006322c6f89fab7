#include "core/scripting/pattern_set.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <vector>

#include "core/scripting/case_fold.h"
#include "core/scripting/multi_substring.h"
#include "core/scripting/regex_literal.h"

namespace quorinth {
namespace {

TEST(case_fold, folds_ascii_and_the_common_two_byte_letters_keeping_every_offset) {
  struct Case {
    std::string text, folded;
  } cases[] = {
      {"The ORC Hits", "the orc hits"},
      {"\xC3\x89t\xC3\xA9 \xC3\x80 CAF\xC3\x89", "\xC3\xA9t\xC3\xA9 \xC3\xA0 caf\xC3\xA9"},  // Été À CAFÉ
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},                            // Łódź
      {"\xCE\xA9\xCE\xBC\xCE\x95\xCE\x93\xCE\x91", "\xCF\x89\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1"},  // ΩμΕΓΑ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x81", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD1\x91"},
      {"\xC3\x97 stays", "\xC3\x97 stays"},  // the multiplication sign is no letter
      {"bad \xC3 byte \xFF", "bad \xC3 byte \xFF"},
  };
  for (const auto& c : cases) {
    const std::string folded = fold_case(c.text);
    EXPECT_EQ(folded, c.folded) << c.text;
    EXPECT_EQ(folded.size(), c.text.size());
  }
}

TEST(multi_substring, finds_every_needle_that_occurs_also_inside_and_across_others) {
  MultiSubstring set;
  const std::vector<std::string> needles = {"he", "she", "his", "hers", "s", "xyz", "ers"};
  for (const auto& n : needles) set.add(n);
  set.build();
  std::vector<char> found(needles.size(), 0);
  EXPECT_TRUE(set.find_all("ushers", found));
  EXPECT_EQ(found, (std::vector<char>{1, 1, 0, 1, 1, 0, 1}));
  std::fill(found.begin(), found.end(), 0);
  EXPECT_FALSE(set.find_all("aaaa", found));
  EXPECT_EQ(std::count(found.begin(), found.end(), 1), 0);
}

TEST(required_literal, answers_only_text_every_match_must_hold) {
  struct Case {
    std::string pattern;
    bool caseless;
    std::string literal;
  } cases[] = {
      {"^(\\w+) says, \"(.*)\"$", false, " says, \""},
      {"You hit (\\w+) for (\\d+) damage", true, "you hit "},
      {"abcd?ef", false, "abc"},
      {"ab{2}cde", false, "cde"},
      {"ab{2,}cdefg", false, "cdefg"},
      {"a{x}yz", false, "x}yz"},
      {"x(?:foo|bar)longer", false, "longer"},
      {"foo|barbaz", false, ""},
      {"(?i)Hello there", false, ""},
      {"\\x41BCDE", false, ""},
      {"\\Qa.b\\E", false, ""},
      {"[abc]+\\.tail", false, ".tail"},
      {"caf\xC3\xA9?s", false, "caf"},
      {"CAF\xC3\x89 time", true, " time"},
      {"\\d+ gold", true, " gold"},
      {"(unclosed", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(required_literal(c.pattern, c.caseless), c.literal) << c.pattern;
  }
}

TEST(pattern_set, matches_substrings_and_expressions_with_their_captures) {
  PatternSet set;
  ASSERT_FALSE(set.add("orc", false, false));
  ASSERT_FALSE(set.add("Orc", false, true));
  ASSERT_FALSE(set.add("^(\\w+) says, \"(.*)\"$", true, false));
  ASSERT_FALSE(set.add("(\\d+) (gold|silver)", true, false));
  ASSERT_FALSE(set.add("\\bZZ\\b|q+", true, true));  // no literal: tried on every line
  set.build();
  struct Case {
    std::string line;
    std::vector<int> matching;
  } cases[] = {
      {"An ORC arrives.", {0}},
      {"An Orc arrives.", {0, 1}},
      {"Mira says, \"hello there\"", {2}},
      {"You find 12 GOLD coins.", {3}},
      {"zz zz", {}},
      {"ZZ top", {4}},
      {"nothing here", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> candidates;
    set.candidates(c.line, candidates);
    std::vector<int> matching;
    for (int i : candidates) {
      if (set.match(i, nullptr)) matching.push_back(i);
    }
    EXPECT_EQ(matching, c.matching) << c.line;
  }
  std::vector<int> candidates;
  set.candidates("Mira SAYS, \"hi\"", candidates);
  std::vector<std::string> captures;
  ASSERT_TRUE(set.match(2, &captures));
  EXPECT_EQ(captures, (std::vector<std::string>{"Mira SAYS, \"hi\"", "Mira", "hi"}));
  set.candidates("An oRc!", candidates);
  ASSERT_TRUE(set.match(0, &captures));
  EXPECT_EQ(captures, (std::vector<std::string>{"oRc"}));
}

TEST(pattern_set, refuses_an_expression_that_does_not_compile_with_the_reason) {
  PatternSet set;
  const auto error = set.add("(unclosed", true, false);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("offset"), std::string::npos) << *error;
  EXPECT_EQ(set.size(), 0);
}

// The prefilter may only ever skip lines the expression would not match: every expression
// against every line, with and without it.
TEST(pattern_set, the_prefilter_never_loses_a_match_the_expression_makes) {
  const std::vector<std::string> patterns = {
      "You hit (\\w+)", "(\\w+) says, \"(.*)\"", "^\\[(\\w+)\\] (.+)$", "dam(age)? (\\d+)",
      "k+ill", "ab{2}c", "caf\xC3\xA9s?", "(?:north|south) gate", "x\\.y", "The \\w+ dies\\.",
      "Kill", "STRENGTH", "[a-z]+ing\\b", "a.c.e", "hello\\s+world"};
  const std::vector<std::string> lines = {
      "You hit the orc", "you HIT it",          "Bob says, \"hi\"",       "[ooc] Hello all",
      "damage 12",       "dam 4",               "kkkill",                 "abbc",
      "abc",             "CAF\xC3\x89S",        "the north gate",         "x.y and xzy",
      "The rat dies.",   "\xE2\x84\xAAill it",  "\xC5\xBFtrength",        "running fast",
      "abcde",           "hello \t world",      "",                       "plain line"};
  for (bool caseless : {false, true}) {
    PatternSet set;
    for (const auto& p : patterns) ASSERT_FALSE(set.add(p, true, !caseless)) << p;
    set.build();
    for (const auto& line : lines) {
      std::vector<int> candidates;
      set.candidates(line, candidates);
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        const bool candidate =
            std::find(candidates.begin(), candidates.end(), static_cast<int>(i)) != candidates.end();
        const bool matched = candidate && set.match(static_cast<int>(i), nullptr);
        // Straight from the engine, with no prefilter.
        int code = 0;
        PCRE2_SIZE offset = 0;
        std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
        if (caseless) options |= PCRE2_CASELESS;
        pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patterns[i].data()),
                                       patterns[i].size(), options, &code, &offset, nullptr);
        ASSERT_NE(re, nullptr);
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
        const bool expected = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(line.data()),
                                          line.size(), 0, 0, data, nullptr) >= 0;
        pcre2_match_data_free(data);
        pcre2_code_free(re);
        EXPECT_EQ(matched, expected) << patterns[i] << " on " << line << " caseless " << caseless;
      }
    }
  }
}

TEST(pattern_set, an_expression_that_backtracks_without_end_gives_up_as_no_match) {
  PatternSet set;
  ASSERT_FALSE(set.add("^(a+)+$", true, true));
  set.build();
  std::vector<int> candidates;
  set.candidates(std::string(40, 'a') + "b", candidates);
  ASSERT_EQ(candidates, std::vector<int>{0});
  EXPECT_FALSE(set.match(0, nullptr));
  EXPECT_EQ(set.take_match_failures(), 1);
}

}  // namespace
}  // namespace quorinth
