#pragma once
// Readable colours: a text colour moved in lightness, its hue kept, until it stands out from
// the background it is drawn on by a given contrast ratio, as readable text needs (the WCAG
// relative luminance ratio; 4.5:1 for body text). Servers colour their text for a black or a
// white pane they never know; the player's pane may be either. Pure functions, and a cache the
// output pane asks once per colour pair.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "core/text/ansi.h"

namespace quorinth {

// The relative luminance of an sRGB colour: 0 for black, 1 for white.
double relative_luminance(const Rgb& colour);

// The lighter colour's luminance plus 0.05 over the darker's plus 0.05: from 1 (alike) to 21
// (black and white). Symmetric.
double contrast_ratio(const Rgb& a, const Rgb& b);

// `text` itself when it already reaches `minimum` against `background` (always, for a minimum
// of 1 or less). Otherwise the colour of the same hue and saturation whose lightness is the
// nearest to the text's that reaches it, made lighter or darker, whichever is the smaller
// change. When no lightness reaches it (a minimum above what the background allows), white or
// black, whichever stands out more.
Rgb readable_colour(const Rgb& text, const Rgb& background, double minimum);

// readable_colour for one minimum, remembered per pair of colours: a flood of coloured lines
// brings a handful of pairs a hundred thousand times.
class ReadableColours {
 public:
  static constexpr double kDefaultMinimum = 4.5;
  // Pairs remembered before the cache starts again; a server painting with every colour of the
  // 24-bit cube would otherwise grow it for the whole session.
  static constexpr std::size_t kMaxPairs = 4096;

  explicit ReadableColours(double minimum = kDefaultMinimum) : minimum_(minimum) {}

  double minimum() const { return minimum_; }
  // A new minimum forgets every remembered pair.
  void set_minimum(double minimum);

  Rgb operator()(const Rgb& text, const Rgb& background);

  std::size_t size() const { return pairs_.size(); }

 private:
  double minimum_;
  std::unordered_map<std::uint64_t, Rgb> pairs_;
};

}  // namespace quorinth
