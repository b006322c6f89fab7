#include "core/scripting/pattern_set.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include "core/scripting/case_fold.h"
#include "core/scripting/regex_literal.h"

namespace quorinth {
namespace {

// Characters that the expression engine, without regard to case, takes for ASCII letters while
// the fold here does not: the long s and the Kelvin sign.
bool has_unusual_case(std::string_view line) {
  return line.find("\xC5\xBF") != std::string_view::npos ||
         line.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace

struct PatternSet::Engine {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  ~Engine() {
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    if (context != nullptr) pcre2_match_context_free(context);
  }
};

struct PatternSet::Pattern {
  std::string text;
  std::string folded;  // a caseless substring, folded once
  bool regex = false;
  bool case_sensitive = false;
  // The needle that must occur, in the folded or the exact automaton; -1: none, always tried.
  int needle = -1;
  bool needle_folded = false;
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  ~Pattern() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (code != nullptr) pcre2_code_free(code);
  }
};

PatternSet::PatternSet() : engine_(std::make_unique<Engine>()) {
  engine_->context = pcre2_match_context_create(nullptr);
  if (engine_->context != nullptr) {
    pcre2_set_match_limit(engine_->context, MATCH_LIMIT);
    pcre2_set_depth_limit(engine_->context, MATCH_LIMIT / 4);
    engine_->jit_stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
    if (engine_->jit_stack != nullptr) {
      pcre2_jit_stack_assign(engine_->context, nullptr, engine_->jit_stack);
    }
  }
}

PatternSet::~PatternSet() = default;

std::optional<std::string> PatternSet::add(std::string_view pattern, bool regex,
                                           bool case_sensitive) {
  auto made = std::make_unique<Pattern>();
  made->text = std::string(pattern);
  made->regex = regex;
  made->case_sensitive = case_sensitive;
  if (!regex) {
    made->needle_folded = !case_sensitive;
    if (!case_sensitive) made->folded = fold_case(pattern);
    made->needle = case_sensitive ? exact_needles_.add(pattern) : folded_needles_.add(made->folded);
    any_caseless_ = any_caseless_ || !case_sensitive;
    patterns_.push_back(std::move(made));
    return std::nullopt;
  }
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (!case_sensitive) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  made->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                             &error, &offset, nullptr);
  if (made->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::string(reinterpret_cast<const char*>(message)) + " at offset " +
           std::to_string(offset);
  }
  // Without the JIT (a system that lacks it) the interpreter matches the same way, slower.
  (void)pcre2_jit_compile(made->code, PCRE2_JIT_COMPLETE);
  made->data = pcre2_match_data_create_from_pattern(made->code, nullptr);
  if (made->data == nullptr) return std::string("out of memory");
  const std::string literal = required_literal(pattern, !case_sensitive);
  if (!literal.empty()) {
    made->needle_folded = !case_sensitive;
    made->needle = case_sensitive ? exact_needles_.add(literal) : folded_needles_.add(literal);
    any_caseless_ = any_caseless_ || !case_sensitive;
  } else {
    any_always_ = true;
  }
  any_caseless_regex_ = any_caseless_regex_ || !case_sensitive;
  patterns_.push_back(std::move(made));
  return std::nullopt;
}

void PatternSet::build() {
  folded_needles_.build();
  exact_needles_.build();
  folded_found_.assign(static_cast<std::size_t>(folded_needles_.size()), 0);
  exact_found_.assign(static_cast<std::size_t>(exact_needles_.size()), 0);
}

void PatternSet::candidates(std::string_view line, std::vector<int>& out) {
  out.clear();
  line_.assign(line);
  std::fill(folded_found_.begin(), folded_found_.end(), 0);
  std::fill(exact_found_.begin(), exact_found_.end(), 0);
  bool any = any_always_;
  if (any_caseless_) {
    fold_case_into(line, folded_line_);
    any = folded_needles_.find_all(folded_line_, folded_found_) || any;
  }
  if (!exact_needles_.empty()) any = exact_needles_.find_all(line, exact_found_) || any;
  const bool unusual = any_caseless_regex_ && has_unusual_case(line);
  if (!any && !unusual) return;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const Pattern& p = *patterns_[i];
    bool maybe = p.needle < 0;
    if (!maybe) {
      const auto& found = p.needle_folded ? folded_found_ : exact_found_;
      maybe = found[static_cast<std::size_t>(p.needle)] != 0;
    }
    if (maybe || (unusual && p.regex && !p.case_sensitive)) out.push_back(static_cast<int>(i));
  }
}

bool PatternSet::match(int index, std::vector<std::string>* captures) {
  if (index < 0 || index >= size()) return false;
  const Pattern& p = *patterns_[static_cast<std::size_t>(index)];
  if (!p.regex) {
    // Folding keeps every offset, so the place found in the folded line is the place in the line.
    const std::size_t at = p.case_sensitive ? line_.find(p.text)
                                            : folded_line_.find(p.folded);
    if (at == std::string::npos) return false;
    if (captures != nullptr) *captures = {line_.substr(at, p.text.size())};
    return true;
  }
  const int rc = pcre2_match(p.code, reinterpret_cast<PCRE2_SPTR>(line_.data()), line_.size(), 0,
                             0, p.data, engine_->context);
  if (rc < 0) {
    if (rc != PCRE2_ERROR_NOMATCH) ++match_failures_;
    return false;
  }
  if (captures != nullptr) {
    captures->clear();
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(p.data);
    const std::uint32_t pairs = pcre2_get_ovector_count(p.data);
    for (std::uint32_t g = 0; g < pairs; ++g) {
      const PCRE2_SIZE from = ovector[2 * g];
      const PCRE2_SIZE to = ovector[2 * g + 1];
      if (from == PCRE2_UNSET || to < from) {
        captures->emplace_back();
      } else {
        captures->push_back(line_.substr(from, to - from));
      }
    }
  }
  return true;
}

int PatternSet::take_match_failures() {
  const int failures = match_failures_;
  match_failures_ = 0;
  return failures;
}

}  // namespace quorinth
