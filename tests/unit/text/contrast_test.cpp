#include "core/text/contrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace quorinth {
namespace {

std::string show(const Rgb& c) {
  std::ostringstream out;
  out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
  return out.str();
}

// Hue in degrees, or -1 for a grey.
double hue_of(const Rgb& c) {
  const double r = c.red, g = c.green, b = c.blue;
  const double most = std::max({r, g, b}), least = std::min({r, g, b});
  if (most == least) return -1;
  double hue = 0;
  if (most == r) {
    hue = std::fmod((g - b) / (most - least) + 6, 6);
  } else if (most == g) {
    hue = (b - r) / (most - least) + 2;
  } else {
    hue = (r - g) / (most - least) + 4;
  }
  return hue * 60;
}

TEST(contrast_ratio, follows_the_wcag_luminance_formula_at_its_landmarks) {
  EXPECT_DOUBLE_EQ(contrast_ratio({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio({128, 0, 0}, {128, 0, 0}), 1.0);
  // The grey the guidelines quote as just passing 4.5:1 on white.
  EXPECT_NEAR(contrast_ratio({118, 118, 118}, {255, 255, 255}), 4.54, 0.005);
  EXPECT_NEAR(relative_luminance({0, 0, 255}), 0.0722, 1e-9);
}

// What the server's colours become on the pane, with the ratio each reaches. The first rows are
// the basic colours that were unreadable on the default black pane.
struct Case {
  Rgb text;
  Rgb background;
  double minimum;
  Rgb shown;
  double reached;
};

TEST(readable_colour, moves_lightness_until_the_minimum_is_reached_and_keeps_the_hue) {
  const std::vector<Case> cases = {
      // Basic colours on black: blue 1.31, red 1.92, magenta 2.23, green 4.09, cyan 4.40.
      {{0, 0, 128}, {0, 0, 0}, 4.5, {94, 94, 255}, 4.52},
      {{128, 0, 0}, {0, 0, 0}, 4.5, {235, 0, 0}, 4.53},
      {{128, 0, 128}, {0, 0, 0}, 4.5, {206, 0, 206}, 4.52},
      {{0, 128, 0}, {0, 0, 0}, 4.5, {0, 136, 0}, 4.52},
      {{0, 128, 128}, {0, 0, 0}, 4.5, {0, 130, 130}, 4.52},
      {{0, 0, 255}, {0, 0, 0}, 4.5, {94, 94, 255}, 4.52},
      // A stricter minimum goes further the same way.
      {{0, 0, 128}, {0, 0, 0}, 7.0, {136, 136, 255}, 7.01},
      // On a white pane the bright colours darken.
      {{255, 255, 0}, {255, 255, 255}, 4.5, {122, 122, 0}, 4.55},
      {{0, 255, 255}, {255, 255, 255}, 4.5, {0, 132, 132}, 4.53},
      {{192, 192, 192}, {255, 255, 255}, 4.5, {118, 118, 118}, 4.54},
      // On a mid grey only darker reaches 4.5; text the colour of its background shows.
      {{128, 128, 128}, {128, 128, 128}, 4.5, {23, 23, 23}, 4.54},
      {{100, 100, 100}, {119, 119, 119}, 4.5, {6, 6, 6}, 4.52},
      {{0, 0, 0}, {0, 0, 0}, 4.5, {117, 117, 117}, 4.56},
      // Already readable, or the rule off: as the server sent it.
      {{255, 0, 0}, {0, 0, 0}, 4.5, {255, 0, 0}, 5.25},
      {{211, 211, 211}, {0, 0, 0}, 4.5, {211, 211, 211}, 14.03},
      {{0, 0, 0}, {211, 211, 211}, 4.5, {0, 0, 0}, 14.03},
      {{0, 0, 128}, {0, 0, 0}, 1.0, {0, 0, 128}, 1.31},
      {{0, 0, 128}, {0, 0, 0}, 0.0, {0, 0, 128}, 1.31},
      // Out of reach on this background: the end that stands out more.
      {{200, 50, 50}, {119, 119, 119}, 21.0, {0, 0, 0}, 4.69},
  };
  for (const auto& c : cases) {
    const std::string row =
        show(c.text) + " on " + show(c.background) + " for " + std::to_string(c.minimum);
    const Rgb shown = readable_colour(c.text, c.background, c.minimum);
    EXPECT_EQ(shown, c.shown) << row << " gave " << show(shown);
    EXPECT_NEAR(contrast_ratio(shown, c.background), c.reached, 0.005) << row;
    if (contrast_ratio(c.text, c.background) < c.minimum && c.minimum <= 21 &&
        contrast_ratio(shown, c.background) >= c.minimum && hue_of(c.text) >= 0) {
      EXPECT_NEAR(hue_of(shown), hue_of(c.text), 1.0) << row;
    }
  }
}

TEST(readable_colour, reaches_the_minimum_for_every_basic_and_bright_colour_on_any_pane) {
  for (const Rgb background :
       {Rgb{0, 0, 0}, Rgb{255, 255, 255}, Rgb{0, 0, 160}, Rgb{40, 40, 40}, Rgb{250, 240, 200}}) {
    for (int i = 0; i < 8; ++i) {
      for (const Rgb text : {basic_colour(i), bright_colour(i)}) {
        const Rgb shown = readable_colour(text, background, 4.5);
        EXPECT_GE(contrast_ratio(shown, background), 4.5)
            << show(text) << " on " << show(background) << " gave " << show(shown);
      }
    }
  }
}

TEST(readable_colours, remembers_each_pair_until_the_minimum_changes_and_stays_bounded) {
  ReadableColours readable;
  EXPECT_EQ(readable.minimum(), 4.5);
  EXPECT_EQ(readable({0, 0, 128}, {0, 0, 0}), (Rgb{94, 94, 255}));
  EXPECT_EQ(readable({0, 0, 128}, {0, 0, 0}), (Rgb{94, 94, 255}));
  EXPECT_EQ(readable({0, 0, 128}, {255, 255, 255}), (Rgb{0, 0, 128}));
  EXPECT_EQ(readable.size(), 2u);

  readable.set_minimum(7.0);
  EXPECT_EQ(readable.size(), 0u);
  EXPECT_EQ(readable({0, 0, 128}, {0, 0, 0}), (Rgb{136, 136, 255}));
  readable.set_minimum(1.0);
  EXPECT_EQ(readable({0, 0, 128}, {0, 0, 0}), (Rgb{0, 0, 128}));

  readable.set_minimum(4.5);
  for (int n = 0; n < 5000; ++n) {
    readable({static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n / 256), 0},
             {0, 0, 0});
  }
  EXPECT_LE(readable.size(), ReadableColours::kMaxPairs);
}

}  // namespace
}  // namespace quorinth
