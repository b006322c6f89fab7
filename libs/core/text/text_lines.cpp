#include "core/text/text_lines.h"

#include "core/text/utf8.h"

namespace quorinth {
namespace {

struct Decoded {
  char32_t c;
  std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t pos) {
  const Utf8Char ch = utf8_char_at(text, pos);
  return {ch.c, ch.length};
}

// Start of the character that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  const std::size_t floor = end >= 4 ? end - 4 : 0;
  while (start > floor && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  if (decode_at(text, start).length == end - start) return start;
  return end - 1;
}

bool is_boundary(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Length of the line end starting at `pos`, or 0.
std::size_t boundary_length(std::string_view text, std::size_t pos) {
  const Decoded d = decode_at(text, pos);
  if (!is_boundary(d.c)) return 0;
  if (d.c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return 2;
  return d.length;
}

template <bool kKeepEnds>
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t end = boundary_length(text, pos); end > 0) {
      lines.push_back(text.substr(start, (kKeepEnds ? pos + end : pos) - start));
      pos += end;
      start = pos;
    } else {
      pos += decode_at(text, pos).length;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) { return split<false>(text); }

std::vector<std::string_view> split_lines_keep_ends(std::string_view text) {
  return split<true>(text);
}

bool ends_with_line_boundary(std::string_view text) {
  if (text.empty()) return false;
  return is_boundary(decode_at(text, previous_start(text, text.size())).c);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) { return strip_trailing_space(text).empty(); }

std::string_view strip_trailing_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    if (!is_unicode_space(decode_at(text, start).c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view strip_space(std::string_view text) {
  text = strip_trailing_space(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (!is_unicode_space(d.c)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (is_unicode_space(d.c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (d.length == 1 && d.c >= 0x80) {
      out.push_back(text[pos]);  // a stray byte stays as it was
    } else {
      append_utf8(out, simple_lower(d.c));
    }
    pos += d.length;
  }
  return out;
}

std::string expand_tabs(std::string_view line, std::size_t tab_size) {
  std::string out;
  out.reserve(line.size());
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const Decoded d = decode_at(line, pos);
    if (d.c == '\t') {
      const std::size_t spaces = tab_size - column % tab_size;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      out.append(line.substr(pos, d.length));
      ++column;
    }
    pos += d.length;
  }
  return out;
}

std::vector<std::string_view> split_into_pieces(std::string_view text, std::size_t max_chars) {
  std::vector<std::string_view> pieces;
  if (max_chars == 0) max_chars = 1;
  std::size_t start = 0;
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    if (count == max_chars) {
      pieces.push_back(text.substr(start, pos - start));
      start = pos;
      count = 0;
    }
    pos += decode_at(text, pos).length;
    ++count;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace quorinth
