#include "core/speech/speech_lines.h"

#include "core/text/gag_markers.h"
#include "core/text/shown_text.h"
#include "core/text/text_lines.h"

namespace quorinth {

std::vector<std::string> speech_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string shown;
  for (std::string_view line : split_lines(text)) {
    // Said as it is shown: a control or an override would make the two differ, and a letter
    // under thousands of marks holds a synthesiser as it holds a text layout.
    if (needs_cleaning(line)) {
      shown = shown_text(line);
      line = shown;
    }
    line = strip_space(line);
    if (line.empty() || speech_gagged(line)) continue;
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace quorinth
