#pragma once
// What the player's triggers made of one received line, for the output pipeline: whether it is
// shown and spoken, and what is shown or spoken in its place.

#include <optional>
#include <string>

namespace quorinth {

struct LineVerdict {
  bool gag = false;        // not shown; its own speech is gone (it is still logged)
  bool silent = false;     // shown, not spoken
  bool interrupt = false;  // its speech cuts what is being said
  std::optional<std::string> show;   // shown in its place
  std::optional<std::string> speak;  // spoken in its place, also for a gagged line

  bool changes_nothing() const { return !gag && !silent && !interrupt && !show && !speak; }
};

}  // namespace quorinth
