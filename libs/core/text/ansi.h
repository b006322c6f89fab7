#pragma once
// ANSI SGR styling without any window: the parser that turns server text into styled runs,
// the stripper for places that want plain text, and the resolved style key that the output
// pane turns into text attributes. Pure functions; the caller owns the SGR state and hands
// it to every call, so colours carry over from one batch to the next as on a terminal.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend auto operator<=>(const Rgb&, const Rgb&) = default;
};

// The SGR state. An empty colour means the default colour of the pane.
struct TextStyle {
  std::optional<Rgb> fg = std::nullopt;
  std::optional<Rgb> bg = std::nullopt;
  bool bold = false;
  bool faint = false;
  bool italic = false;
  bool underline = false;
  bool inverse = false;
  bool strike = false;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct StyledRun {
  std::string text;
  TextStyle style;

  friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// SGR 30-37/40-47 and 90-97/100-107: black, red, green, yellow, blue, magenta, cyan, white.
Rgb basic_colour(int index);
Rgb bright_colour(int index);
// SGR 38;5;n and 48;5;n. Anything outside 0-255 is white.
Rgb palette_colour(std::uint64_t n);

// Splits `text` at its SGR sequences into runs, each with the state in force before it, and
// leaves `state` as the last sequence set it. Runs are never empty and never merged. Other
// CSI sequences lose their ESC and show as text; a lone ESC passes through.
std::vector<StyledRun> _ansi_parse_spans(std::string_view text, TextStyle& state);

// `text` without any ESC "[" digits-and-semicolons "m"; everything else stays.
std::string _ansi_strip(std::string_view text);

// The player's font: point size and face name.
struct FontInfo {
  int point_size = 14;
  std::string face = "Consolas";

  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

// The pane's default colours.
struct GroundInfo {
  Rgb foreground{211, 211, 211};
  Rgb background{0, 0, 0};

  friend bool operator==(const GroundInfo&, const GroundInfo&) = default;
};

enum class FontWeight { kNormal, kLight, kBold };

// Everything that decides how a run looks once the defaults are filled in. Inverse is folded
// into the two colours, so it is not a member of its own.
struct StyleKey {
  Rgb fg{};
  Rgb bg{};
  bool bold = false;
  bool faint = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int point_size = 0;
  std::string face;

  friend auto operator<=>(const StyleKey&, const StyleKey&) = default;
};

// `base_font` is the font the output pane actually has, which every run inherits.
StyleKey make_style_key(const TextStyle& state, const GroundInfo& ground,
                        const FontInfo& base_font);

// Bold wins over faint; faint alone is a light font.
FontWeight font_weight(const StyleKey& key);

// Whether two resolved styles render alike in the pane. Strikethrough, face and size are left
// out on purpose: neighbouring runs that differ only there are merged. A missing style matches
// nothing but itself.
bool _same_style(const StyleKey* a, const StyleKey* b);

}  // namespace quorinth
