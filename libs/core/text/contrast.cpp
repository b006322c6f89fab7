#include "core/text/contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quorinth {
namespace {

// Each 8-bit channel's linear light, as the sRGB transfer function gives it.
const std::array<double, 256>& linear_channels() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double c = static_cast<double>(i) / 255.0;
      out[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return out;
  }();
  return table;
}

// Hue in sixths of the circle (0 to 6), saturation and lightness from 0 to 1.
struct Hsl {
  double hue = 0;
  double saturation = 0;
  double lightness = 0;
};

Hsl to_hsl(const Rgb& colour) {
  const double r = colour.red / 255.0;
  const double g = colour.green / 255.0;
  const double b = colour.blue / 255.0;
  const double most = std::max({r, g, b});
  const double least = std::min({r, g, b});
  const double lightness = (most + least) / 2;
  const double span = most - least;
  if (span <= 0) return {0, 0, lightness};
  const double saturation = std::min(1.0, span / (1 - std::fabs(2 * lightness - 1)));
  double hue = 0;
  if (most == r) {
    hue = std::fmod((g - b) / span + 6, 6);
  } else if (most == g) {
    hue = (b - r) / span + 2;
  } else {
    hue = (r - g) / span + 4;
  }
  return {hue, saturation, lightness};
}

// For one hue and saturation every channel grows with the lightness, so the luminance does too:
// the searches below rely on it.
Rgb from_hsl(const Hsl& colour) {
  const double chroma = (1 - std::fabs(2 * colour.lightness - 1)) * colour.saturation;
  const double second = chroma * (1 - std::fabs(std::fmod(colour.hue, 2) - 1));
  const double base = colour.lightness - chroma / 2;
  double r = 0;
  double g = 0;
  double b = 0;
  switch (static_cast<int>(colour.hue) % 6) {
    case 0:
      r = chroma, g = second;
      break;
    case 1:
      r = second, g = chroma;
      break;
    case 2:
      g = chroma, b = second;
      break;
    case 3:
      g = second, b = chroma;
      break;
    case 4:
      r = second, b = chroma;
      break;
    default:
      r = chroma, b = second;
      break;
  }
  const auto channel = [base](double c) {
    return static_cast<std::uint8_t>(std::clamp(std::lround((c + base) * 255.0), 0L, 255L));
  };
  return {channel(r), channel(g), channel(b)};
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The lightness nearest to `from`, towards `to`, at which the colour reaches the minimum while
// lying on that side of the background; nothing when even the far end does not.
std::optional<double> nearest_reaching(const Hsl& text, double from, double to,
                                       const Rgb& background, double minimum) {
  const double background_luminance = relative_luminance(background);
  const bool lighter = to > from;
  const auto reaches = [&](double lightness) {
    const Rgb colour = from_hsl({text.hue, text.saturation, lightness});
    const double luminance = relative_luminance(colour);
    const bool beyond =
        lighter ? luminance >= background_luminance : luminance <= background_luminance;
    return beyond && contrast_ratio(colour, background) >= minimum;
  };
  if (!reaches(to)) return std::nullopt;
  // Bisection: false near `from`, true from some point on to `to`.
  double near = from;
  double far = to;
  for (int i = 0; i < 40; ++i) {
    const double middle = (near + far) / 2;
    (reaches(middle) ? far : near) = middle;
  }
  return far;
}

}  // namespace

double relative_luminance(const Rgb& colour) {
  const auto& linear = linear_channels();
  return 0.2126 * linear[colour.red] + 0.7152 * linear[colour.green] + 0.0722 * linear[colour.blue];
}

double contrast_ratio(const Rgb& a, const Rgb& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readable_colour(const Rgb& text, const Rgb& background, double minimum) {
  if (!(minimum > 1) || contrast_ratio(text, background) >= minimum) return text;
  const Hsl hsl = to_hsl(text);
  const auto up = nearest_reaching(hsl, hsl.lightness, 1.0, background, minimum);
  const auto down = nearest_reaching(hsl, hsl.lightness, 0.0, background, minimum);
  if (!up && !down) {
    return contrast_ratio(kWhite, background) >= contrast_ratio(kBlack, background) ? kWhite
                                                                                    : kBlack;
  }
  const bool go_up = up && (!down || *up - hsl.lightness <= hsl.lightness - *down);
  return from_hsl({hsl.hue, hsl.saturation, go_up ? *up : *down});
}

void ReadableColours::set_minimum(double minimum) {
  if (minimum == minimum_) return;
  minimum_ = minimum;
  pairs_.clear();
}

Rgb ReadableColours::operator()(const Rgb& text, const Rgb& background) {
  if (!(minimum_ > 1)) return text;
  const auto pack = [](const Rgb& c) {
    return (std::uint64_t{c.red} << 16) | (std::uint64_t{c.green} << 8) | c.blue;
  };
  const std::uint64_t key = (pack(text) << 24) | pack(background);
  if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  if (pairs_.size() >= kMaxPairs) pairs_.clear();
  const Rgb made = readable_colour(text, background, minimum_);
  pairs_.emplace(key, made);
  return made;
}

}  // namespace quorinth
