#include "core/text/shown_text.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/text/text_lines.h"
#include "core/text/utf8.h"

namespace quorinth {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange JOINING_MARKS[] = {
#include "core/text/cluster_marks_table.inc"
};

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// ASCII bytes that pass as they are: printable characters and tab. LF is handled apart.
constexpr std::array<bool, 128> ascii_kept() {
  std::array<bool, 128> kept{};
  for (int b = 0x20; b < 0x7F; ++b) kept[static_cast<std::size_t>(b)] = true;
  kept['\t'] = true;
  return kept;
}
constexpr std::array<bool, 128> ASCII_KEPT = ascii_kept();

bool plain_ascii(unsigned char b) { return b < 0x80 && ASCII_KEPT[b]; }

bool is_conjoining_jamo(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xD7B0 && c <= 0xD7FF);
}
bool is_leading_jamo(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C);
}
bool is_hangul_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// Where a text layout may wrap a line: after a space or a hyphen, and around the ideographs and
// syllables of the scripts written without spaces.
bool wraps_after(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '-';
  return is_unicode_space(c) || c == 0x2010 || c == 0x2013 || c == 0x2014 ||
         (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

bool is_hidden_character(char32_t c) {
  if (c < 0x20) return c != '\t' && c != '\n';
  if (c >= 0x7F && c <= 0x9F) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_joining_mark(char32_t c) {
  if (c < 0x0300) return false;
  const auto* end = std::end(JOINING_MARKS);
  const auto* it = std::upper_bound(std::begin(JOINING_MARKS), end, c,
                                    [](char32_t value, const CodeRange& r) { return value < r.first; });
  return it != std::begin(JOINING_MARKS) && c <= std::prev(it)->last;
}

void ShownTextFilter::start_line() {
  line_bytes_ = 0;
  unbroken_bytes_ = 0;
  marks_ = 0;
  after_hangul_ = false;
  after_leading_jamo_ = false;
}

void ShownTextFilter::add_character(char32_t c, std::string_view bytes, std::string& out) {
  if (is_hidden_character(c)) return;
  // Hangul jamo join one another and the syllable before them into one cluster, as marks do.
  const bool joins = is_joining_mark(c) || (after_hangul_ && is_conjoining_jamo(c)) ||
                     (after_leading_jamo_ && is_hangul_syllable(c));
  if (joins) {
    if (marks_ >= MAX_JOINED_MARKS) return;
    ++marks_;
  } else {
    cut_if_full(out);
    marks_ = 0;
  }
  after_hangul_ = is_conjoining_jamo(c) || is_hangul_syllable(c);
  after_leading_jamo_ = is_leading_jamo(c);
  out.append(bytes);
  line_bytes_ += bytes.size();
  unbroken_bytes_ = wraps_after(c) ? 0 : unbroken_bytes_ + bytes.size();
}

void ShownTextFilter::cut_if_full(std::string& out) {
  if ((line_max_ != 0 && line_bytes_ >= line_max_) ||
      (unbroken_max_ != 0 && unbroken_bytes_ >= unbroken_max_)) {
    out += '\n';
    line_bytes_ = 0;
    unbroken_bytes_ = 0;
  }
}

void ShownTextFilter::append(std::string_view text, std::string& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b == '\n') {
      out += '\n';
      start_line();
      ++at;
      continue;
    }
    if (plain_ascii(b)) {
      // A run of printable ASCII goes over in as few pieces as the limits allow.
      std::size_t end = at + 1;
      while (end < text.size() && plain_ascii(static_cast<unsigned char>(text[end]))) ++end;
      std::size_t from = at;
      for (; at < end; ++at) {
        const bool full = (line_max_ != 0 && line_bytes_ >= line_max_) ||
                          (unbroken_max_ != 0 && unbroken_bytes_ >= unbroken_max_);
        if (full) {
          out.append(text.substr(from, at - from));
          from = at;
          cut_if_full(out);
        }
        ++line_bytes_;
        const char c = text[at];
        unbroken_bytes_ = (c == ' ' || c == '\t' || c == '-') ? 0 : unbroken_bytes_ + 1;
      }
      out.append(text.substr(from, end - from));
      marks_ = 0;
      after_hangul_ = false;
      after_leading_jamo_ = false;
      continue;
    }
    if (b < 0x80) {  // a control
      ++at;
      continue;
    }
    const Utf8Char ch = utf8_char_at(text, at);
    if (ch.valid) {
      add_character(ch.c, text.substr(at, ch.length), out);
    } else {
      add_character(0xFFFD, REPLACEMENT, out);
    }
    at += ch.length;
  }
}

std::string shown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ShownTextFilter filter;
  filter.append(text, out);
  return out;
}

bool needs_cleaning(std::string_view text) {
  std::size_t marks = 0;
  bool after_hangul = false;
  bool after_leading_jamo = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      if (b != '\n' && !ASCII_KEPT[b]) return true;
      marks = 0;
      after_hangul = false;
      after_leading_jamo = false;
      ++at;
      continue;
    }
    const Utf8Char ch = utf8_char_at(text, at);
    if (!ch.valid || is_hidden_character(ch.c)) return true;
    const bool joins = is_joining_mark(ch.c) || (after_hangul && is_conjoining_jamo(ch.c)) ||
                       (after_leading_jamo && is_hangul_syllable(ch.c));
    if (joins) {
      if (++marks > MAX_JOINED_MARKS) return true;
    } else {
      marks = 0;
    }
    after_hangul = is_conjoining_jamo(ch.c) || is_hangul_syllable(ch.c);
    after_leading_jamo = is_leading_jamo(ch.c);
    at += ch.length;
  }
  return false;
}

}  // namespace quorinth
