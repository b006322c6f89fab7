#include "core/logs/caseless_find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {
namespace {

// The plain byte-by-byte search the fast one must agree with: split at '\n' (kept with its
// line), fold A-Z only, compare the term at every offset.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> reference_lines(std::string_view content, std::string_view term) {
  const std::string needle = folded(term);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < content.size();) {
    const auto end = content.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? content.size() : end + 1;
    const std::string_view line = content.substr(start, stop - start);
    bool found = needle.empty();
    for (std::size_t at = 0; !found && at + needle.size() <= line.size(); ++at) {
      std::size_t i = 0;
      for (; i < needle.size(); ++i) {
        char c = line[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != needle[i]) break;
      }
      found = i == needle.size();
    }
    if (found) lines.emplace_back(line);
    start = stop;
  }
  return lines;
}

std::vector<std::string> fast_lines(std::string_view content, std::string_view term) {
  std::vector<std::string> lines;
  for_each_matching_line(content, CaselessFinder(term),
                         [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(caseless_find, matches_the_same_lines_as_a_plain_search_on_tricky_input) {
  const std::string long_line(100, 'x');
  struct Case {
    std::string content;
    std::string term;
  };
  const std::vector<Case> cases = {
      {"Dragon at the very start of a longer buffer\nrest\n", "dragon"},
      {"nothing here for a while, then at the very end: DRAGON", "Dragon"},
      {"drag\r\non\r\n", "dragon"},
      {"drag\r\non\r\n", "drag\r"},
      {"one dragon\ntwo\n", "dragon\n"},
      {"one dragon\ntwo\n", "dragon\nt"},
      {"dRaGoN dragon DRAGON\nno\nxxdragonxx\n", "DrAgOn"},
      {"short\nlines\n", "a term far longer than any of these lines"},
      {"the word is caf\xC3\xA9 here\nCAF\xC3\x89 upper\ncafe\n", "CAF\xC3\xA9"},
      {"\xC3\x89T\xC3\x89 in caps\n\xC3\xA9t\xC3\xA9 in small\n", "\xC3\xA9t\xC3\xA9"},
      {"[bracket] 10:00\n[Bracket]\n", "[b"},
      {"a@b `at` and {braces}\nA`B\n", "`"},  // '@' and '`' differ from 'A'/'a' by 0x20 too
      {"@@@@@@@@@@@@@@@@@@@@@@@@\n", "`"},
      {long_line + "X\n" + long_line + "\n", "xX"},
      {long_line + "\n", long_line + "x"},
      {"", "dragon"},
      {"a\n\nb\nlast without newline", ""},
      {"\n\n", "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fast_lines(c.content, c.term), reference_lines(c.content, c.term))
        << "term '" << c.term << "' in '" << c.content << "'";
  }
}

// Every hit offset, across block edges and the scalar tail, on text full of near misses.
TEST(caseless_find, agrees_with_the_plain_search_on_random_text) {
  std::mt19937 random(16);
  const std::string alphabet = "aAbB@`\n\r \xC3\xA9";
  const auto random_text = [&](std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string content = random_text(random() % 120);
    const std::string term = random_text(1 + random() % 4);
    ASSERT_EQ(fast_lines(content, term), reference_lines(content, term))
        << "term '" << term << "' in '" << content << "'";
    const CaselessFinder finder(term);
    const std::string folded_text = folded(content);
    const std::string folded_term = folded(term);
    for (std::size_t from = 0; from <= content.size(); ++from) {
      ASSERT_EQ(finder.find(content, from), folded_text.find(folded_term, from)) << from;
    }
  }
}

}  // namespace
}  // namespace quorinth
