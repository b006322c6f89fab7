#pragma once
// What of a text is worth saying: its lines, trimmed, without blank lines and without lines
// that carry a gag marker in any form.

#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// The lines of one text as they wait for the next output flush, with the fast-reader mode
// that was in force when the text arrived.
struct SpeechChunk {
  bool fast = false;
  std::vector<std::string> lines;
  // Cuts what is being said before its lines (a player's trigger asked for it).
  bool interrupt = false;

  friend bool operator==(const SpeechChunk&, const SpeechChunk&) = default;
};

// `text` must already be free of ANSI codes where the caller wants them gone.
std::vector<std::string> speech_lines(std::string_view text);

}  // namespace quorinth
