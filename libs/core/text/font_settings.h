#pragma once
// The player's font and colour settings without any window: reading `font_info` and
// `ground_info` from the settings, writing them back, and checking what the player types into
// the font dialog. The dialog and the panes themselves live in the window layer.
//
// Settings shapes: `font_info` is [null, point size, face name]; `ground_info` is
// [null, [r, g, b] foreground, [r, g, b] background]. Element 0 is reserved.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text/ansi.h"

namespace quorinth {

inline constexpr int MIN_FONT_SIZE = 10;
// Low-vision players read at sizes far above what a sighted player picks.
inline constexpr int MAX_FONT_SIZE = 72;

// Sizes a hand-edited settings file may hold; the dialog itself only offers the range above.
inline constexpr int MIN_STORED_FONT_SIZE = 1;
inline constexpr int MAX_STORED_FONT_SIZE = 1000;

// Reads the settings values. Throws std::invalid_argument, with a message naming the bad
// element, when a value cannot be used; the caller logs it and leaves the panes alone.
FontInfo read_font_info(const nlohmann::json& font_info);
GroundInfo read_ground_info(const nlohmann::json& ground_info);

nlohmann::json font_info_json(const FontInfo& font);

// The size the client's own windows (sidebar, status bar, dialogs, menus) take from the player's
// font: its point size, kept within the dialog's range but never below a legible 6, or the
// default when `font_info` cannot be read.
int interface_point_size(const nlohmann::json& font_info);
nlohmann::json ground_info_json(const GroundInfo& ground);

enum class GroundSlot { kForeground, kBackground };

// What the player typed: the value, or the exact message to show and nothing.
template <class T>
struct DialogEntry {
  std::optional<T> value;
  std::string message;
};

// A whole number from 10 to 72.
DialogEntry<int> check_font_size_entry(std::string_view entry);
// Three comma-separated whole numbers from 0 to 255.
DialogEntry<Rgb> check_colour_entry(std::string_view entry, GroundSlot slot);

// Texts of the font dialog.
inline constexpr std::string_view INVALID_CAPTION = "Invalid";
inline constexpr std::string_view FONT_OPTIONS_CAPTION = "Font Options";
inline constexpr std::string_view FONT_SIZE_CAPTION = "Font Size";
inline constexpr std::string_view FONT_SIZE_PROMPT = "Enter font size (10–72):";
inline constexpr std::string_view FONT_STYLE_CAPTION = "Font Style";
inline constexpr std::string_view FONT_STYLE_PROMPT = "Choose a font:";
inline constexpr std::string_view FONT_SIZE_RANGE_MESSAGE = "Font size must be between 10 and 72.";
inline constexpr std::string_view FONT_SIZE_NUMBER_MESSAGE = "Please enter a valid number.";
inline constexpr std::string_view COLOUR_RANGE_MESSAGE =
    "Please enter three numbers between 0 and 255.";

std::string font_options_message();
// In dialog order: size, face, foreground, background. `drawn_face` is the face the system
// really draws the font with, which differs from the font's own when that is not installed.
std::vector<std::string> font_options_choices(const FontInfo& font, std::string_view drawn_face);

// The colour as the player would type it: "211,211,211".
std::string colour_entry_text(const Rgb& colour);

std::string colour_caption(GroundSlot slot);
std::string colour_prompt(GroundSlot slot);
std::string colour_format_message(GroundSlot slot);

}  // namespace quorinth
