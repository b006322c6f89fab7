#include "core/speech/speech_lines.h"

#include "core/text/gag_markers.h"
#include "core/text/text_lines.h"

namespace quorinth {

std::vector<std::string> speech_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text)) {
    line = strip_space(line);
    if (line.empty() || speech_gagged(line)) continue;
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace quorinth
