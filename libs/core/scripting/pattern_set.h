#pragma once
// The player's patterns, compiled once when the scripts load: plain substrings (case folded
// unless asked otherwise) and regular expressions (PCRE2 with its JIT). For a line, one pass of
// a multi-string automaton tells which patterns can match: a plain substring that occurs has
// matched, and an expression runs only when the piece of text it cannot match without
// (regex_literal.h) occurs, or always when it has none. Plain substrings never reach the
// expression engine.
//
// Threads: one at a time; the last line scanned is kept for the matches that follow it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripting/multi_substring.h"

namespace quorinth {

class PatternSet {
 public:
  // How much an expression may backtrack on one line before it counts as not matching.
  static constexpr unsigned MATCH_LIMIT = 200000;

  PatternSet();
  ~PatternSet();
  PatternSet(const PatternSet&) = delete;
  PatternSet& operator=(const PatternSet&) = delete;

  // Adds pattern number size(); nothing on success, else why the expression does not compile
  // (and nothing is added).
  std::optional<std::string> add(std::string_view pattern, bool regex, bool case_sensitive);
  // After the last add() and before the first scan.
  void build();
  int size() const { return static_cast<int>(patterns_.size()); }

  // The patterns that may match `line`, in ascending order; no other pattern matches it.
  void candidates(std::string_view line, std::vector<int>& out);
  // Whether pattern `index` matches the line last given to candidates(). With `captures`, fills
  // it with the whole match and then each group ("" for a group that took no part).
  bool match(int index, std::vector<std::string>* captures);

  // Expression failures other than not matching (the backtracking limit, for example), since
  // the last call; each counts as no match.
  int take_match_failures();

 private:
  struct Pattern;
  std::vector<std::unique_ptr<Pattern>> patterns_;
  MultiSubstring folded_needles_;
  MultiSubstring exact_needles_;
  std::vector<char> folded_found_;
  std::vector<char> exact_found_;
  bool any_always_ = false;
  bool any_caseless_ = false;
  bool any_caseless_regex_ = false;
  struct Engine;
  std::unique_ptr<Engine> engine_;
  std::string line_;
  std::string folded_line_;
  int match_failures_ = 0;
};

}  // namespace quorinth
