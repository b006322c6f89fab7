#include "core/scripting/regex_literal.h"

#include <cctype>
#include <optional>

#include "core/scripting/case_fold.h"

namespace quorinth {
namespace {

// The escaped characters that stand for themselves.
bool escaped_literal(char c) {
  return std::ispunct(static_cast<unsigned char>(c)) != 0 || c == ' ';
}

// Skips a class "[...]" that opens at `at`; answers the index after it, or nothing when the
// class does not close.
std::optional<std::size_t> skip_class(std::string_view p, std::size_t at) {
  std::size_t i = at + 1;
  if (i < p.size() && p[i] == '^') ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a member
  while (i < p.size()) {
    if (p[i] == '\\') {
      i += 2;
      continue;
    }
    if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const auto end = p.find(":]", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 2;
      continue;
    }
    if (p[i] == ']') return i + 1;
    ++i;
  }
  return std::nullopt;
}

// Skips a group that opens at `at`; nothing for inline options, which change how the rest reads,
// and for a group that does not close.
std::optional<std::size_t> skip_group(std::string_view p, std::size_t at) {
  if (at + 1 < p.size() && p[at + 1] == '?') {
    const char kind = at + 2 < p.size() ? p[at + 2] : '\0';
    const std::string_view known = ":=!<>'P|";
    if (known.find(kind) == std::string_view::npos) return std::nullopt;
  }
  if (at + 1 < p.size() && p[at + 1] == '*') return std::nullopt;  // verbs such as (*UTF)
  int depth = 0;
  std::size_t i = at;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') return std::nullopt;
      i += 2;
      continue;
    }
    if (c == '[') {
      const auto after = skip_class(p, i);
      if (!after) return std::nullopt;
      i = *after;
      continue;
    }
    if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '?') {
        const char kind = i + 2 < p.size() ? p[i + 2] : '\0';
        if (std::string_view(":=!<>'P|").find(kind) == std::string_view::npos) return std::nullopt;
      }
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return std::nullopt;
}

// The index after "{n}", "{n,}" or "{n,m}" opening at `at`; at + 1 when the brace is plain text.
std::size_t after_counted_quantifier(std::string_view p, std::size_t at) {
  std::size_t i = at + 1;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])) != 0) ++i;
    return i > from;
  };
  if (!digits()) return at + 1;
  if (i < p.size() && p[i] == ',') {
    ++i;
    digits();
  }
  return i < p.size() && p[i] == '}' ? i + 1 : at + 1;
}

bool is_quantifier_at(std::string_view p, std::size_t i) {
  return i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?' || p[i] == '{');
}

}  // namespace

std::string required_literal(std::string_view p, bool caseless) {
  // Escapes that stand for one character of a kind, never for text of their own.
  constexpr std::string_view kind_escapes = "dDwWsSbBhHvVRXAzZGKntrfea";
  std::string best;
  std::string run;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    std::string_view literal;
    std::size_t next = i + 1;
    if (c == '|' || c == ')') return {};
    if (c == '\\') {
      if (i + 1 >= p.size()) return {};
      const char e = p[i + 1];
      next = i + 2;
      if (escaped_literal(e)) {
        literal = p.substr(i + 1, 1);
      } else if (kind_escapes.find(e) == std::string_view::npos) {
        return {};  // \x41, \p{L}, \Q...\E, back references: not read here
      }
    } else if (c == '[') {
      const auto after = skip_class(p, i);
      if (!after) return {};
      next = *after;
    } else if (c == '(') {
      const auto after = skip_group(p, i);
      if (!after) return {};
      next = *after;
    } else if (c == '{') {
      next = after_counted_quantifier(p, i);
    } else if (c == '.' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?') {
      // Not text; a quantifier here applies to something already left out of the run.
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // One character of several bytes: a quantifier after it takes all of them.
      while (next < p.size() && (static_cast<unsigned char>(p[next]) & 0xC0) == 0x80) ++next;
      if (!caseless) literal = p.substr(i, next - i);
    } else {
      literal = p.substr(i, 1);
    }
    if (!literal.empty() && !is_quantifier_at(p, next)) {
      run += literal;
    } else {
      end_run();
    }
    i = next;
  }
  end_run();
  return caseless ? fold_case(best) : best;
}

}  // namespace quorinth
