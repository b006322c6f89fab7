// Random server text through the SGR parser and stripper. The first byte picks where the text
// is cut into two batches, so state carried between batches is exercised too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  cut = cut < text.size() ? cut : text.size();

  quorinth::TextStyle state;
  std::size_t shown = 0;
  for (std::string_view batch : {text.substr(0, cut), text.substr(cut)}) {
    for (const quorinth::StyledRun& run : quorinth::_ansi_parse_spans(batch, state)) {
      if (run.text.empty()) std::abort();
      shown += run.text.size();
    }
    if (batch.find('\x1b') == std::string_view::npos) {
      if (quorinth::_ansi_strip(batch) != batch) std::abort();
    }
  }
  if (shown > text.size()) std::abort();
  if (quorinth::_ansi_strip(text).size() > text.size()) std::abort();
  return 0;
}
