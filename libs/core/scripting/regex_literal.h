#pragma once
// A piece of plain text that every match of a regular expression must contain, so that lines
// without it are passed over without running the expression. Only what is sure is answered:
// an expression with an alternation at its top level, inline options or anything not read here
// answers nothing, and the expression then runs on every line.

#include <string>
#include <string_view>

namespace quorinth {

// The longest run of literal text outside groups and classes that no quantifier can remove.
// With `caseless` the run is folded (case_fold.h) and stops at non-ASCII bytes, whose folding
// the expression engine may do otherwise. Empty when there is none.
std::string required_literal(std::string_view pattern, bool caseless);

}  // namespace quorinth
