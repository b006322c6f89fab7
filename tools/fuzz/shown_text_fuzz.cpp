// Random server text through the cleaning of what is shown and spoken. The first byte picks
// where the text is cut in two, so the marks and line lengths carried between pieces are
// exercised too. What comes out is valid UTF-8 without a hidden character, no character keeps
// more than its share of marks, no line is longer than its limits allow, and the quick test
// agrees with the cleaning.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/shown_text.h"
#include "core/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  cut = cut < text.size() ? cut : text.size();

  constexpr std::size_t LINE = 64;
  constexpr std::size_t UNBROKEN = 16;
  quorinth::ShownTextFilter filter(LINE, UNBROKEN);
  std::string out;
  filter.append(text.substr(0, cut), out);
  filter.append(text.substr(cut), out);
  if (!quorinth::is_valid_utf8(out)) std::abort();

  std::size_t marks = 0;
  std::size_t line = 0;
  for (std::size_t at = 0; at < out.size();) {
    const quorinth::Utf8Char ch = quorinth::utf8_char_at(out, at);
    if (quorinth::is_hidden_character(ch.c)) std::abort();
    if (ch.c == '\n') {
      line = 0;
      marks = 0;
    } else {
      line += ch.length;
      marks = quorinth::is_joining_mark(ch.c) ? marks + 1 : 0;
      // The line's last character and its marks may pass the limit, nothing more.
      if (line > LINE + 4 + 4 * quorinth::MAX_JOINED_MARKS) std::abort();
      if (marks > quorinth::MAX_JOINED_MARKS) std::abort();
    }
    at += ch.length;
  }

  const std::string shown = quorinth::shown_text(text);
  if (quorinth::needs_cleaning(text) != (shown != text)) std::abort();
  if (quorinth::needs_cleaning(shown)) std::abort();
  return 0;
}
