#include "core/text/gag_markers.h"

#include "core/text/text_lines.h"

namespace quorinth {
namespace {

// White space at `pos`, as one UTF-8 character; its length, or 0.
std::size_t space_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return is_unicode_space(lead) ? 1 : 0;
  // The multi-byte spaces: U+0085, U+00A0 (2 bytes), U+1680, U+2000-U+200A, U+2028, U+2029,
  // U+202F, U+205F, U+3000 (3 bytes).
  if (lead == 0xC2 && pos + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[pos + 1]);
    return next == 0x85 || next == 0xA0 ? 2 : 0;
  }
  if ((lead & 0xF0) == 0xE0 && pos + 2 < text.size()) {
    const char32_t c = ((lead & 0x0F) << 12) |
                       ((static_cast<unsigned char>(text[pos + 1]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(text[pos + 2]) & 0x3F);
    return is_unicode_space(c) ? 3 : 0;
  }
  return 0;
}

}  // namespace

SpecialText is_special_text(std::string_view text) {
  if (text.ends_with(GAGVOICE_MARKER)) {
    return {true, std::string(text.substr(0, text.size() - GAGVOICE_MARKER.size()))};
  }
  if (text.ends_with(GAGALL_MARKER)) {
    return {true, std::string(text.substr(0, text.size() - GAGALL_MARKER.size()))};
  }
  return {};
}

SpecialText _plain_text_line(std::string_view line) { return {false, std::string(line)}; }

bool speech_gagged(std::string_view line) {
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    if (line[pos] != '|' && line[pos] != '_') continue;
    std::size_t at = pos + 1;
    while (at < line.size()) {
      const std::size_t length = space_length(line, at);
      if (length == 0) break;
      at += length;
    }
    const std::string_view rest = line.substr(at);
    if (rest.starts_with("GAGALL") || rest.starts_with("GAGVOICE")) return true;
  }
  return false;
}

}  // namespace quorinth
