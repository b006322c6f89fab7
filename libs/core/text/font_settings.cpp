#include "core/text/font_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quorinth {

namespace {

// Larger magnitudes only need to stay out of every accepted range.
constexpr std::int64_t NUMBER_CAP = 1'000'000'000'000;

std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(SPACE);
  return text.substr(first, last - first + 1);
}

// Surrounding white space and one sign are allowed, as players type them.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), NUMBER_CAP);
  }
  return negative ? -value : value;
}

const nlohmann::json& element(const nlohmann::json& list, std::size_t index,
                              std::string_view name) {
  if (!list.is_array() || list.size() < 3) {
    throw std::invalid_argument(std::string(name) + " is not a list of three: " + list.dump());
  }
  return list[index];
}

std::optional<std::int64_t> json_whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), NUMBER_CAP));
  }
  if (value.is_number_integer()) {
    return std::clamp<std::int64_t>(value.get<std::int64_t>(), -NUMBER_CAP, NUMBER_CAP);
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return static_cast<std::int64_t>(std::clamp(
        std::trunc(number), -static_cast<double>(NUMBER_CAP), static_cast<double>(NUMBER_CAP)));
  }
  if (value.is_string()) return parse_whole_number(value.get_ref<const std::string&>());
  return std::nullopt;
}

Rgb read_colour(const nlohmann::json& value, std::string_view name) {
  auto fail = [&]() -> Rgb {
    throw std::invalid_argument(std::string(name) +
                                " is not three numbers from 0 to 255: " + value.dump());
  };
  if (!value.is_array() || value.size() != 3) return fail();
  std::uint8_t parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json& part = value[i];
    if (part.is_number_unsigned()) {
      if (part.get<std::uint64_t>() > 255) return fail();
    } else if (!part.is_number_integer() || part.get<std::int64_t>() < 0 ||
               part.get<std::int64_t>() > 255) {
      return fail();
    }
    parts[i] = static_cast<std::uint8_t>(part.get<std::int64_t>());
  }
  return {parts[0], parts[1], parts[2]};
}

// Face names as the system compares them: letter case aside.
bool same_face(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

nlohmann::json colour_json(const Rgb& colour) {
  return nlohmann::json::array({colour.red, colour.green, colour.blue});
}

}  // namespace

FontInfo read_font_info(const nlohmann::json& font_info) {
  const nlohmann::json& size = element(font_info, 1, "font_info");
  const nlohmann::json& face = element(font_info, 2, "font_info");
  std::optional<std::int64_t> points = json_whole_number(size);
  if (!points) {
    throw std::invalid_argument("font_info[1] is not a whole number: " + size.dump());
  }
  if (*points < MIN_STORED_FONT_SIZE || *points > MAX_STORED_FONT_SIZE) {
    throw std::invalid_argument("font_info[1] is not a usable point size: " + size.dump());
  }
  if (!face.is_string()) {
    throw std::invalid_argument("font_info[2] is not a face name: " + face.dump());
  }
  return {static_cast<int>(*points), face.get<std::string>()};
}

GroundInfo read_ground_info(const nlohmann::json& ground_info) {
  return {read_colour(element(ground_info, 1, "ground_info"), "ground_info[1]"),
          read_colour(element(ground_info, 2, "ground_info"), "ground_info[2]")};
}

nlohmann::json font_info_json(const FontInfo& font) {
  return nlohmann::json::array({nullptr, font.point_size, font.face});
}

nlohmann::json ground_info_json(const GroundInfo& ground) {
  return nlohmann::json::array(
      {nullptr, colour_json(ground.foreground), colour_json(ground.background)});
}

DialogEntry<int> check_font_size_entry(std::string_view entry) {
  std::optional<std::int64_t> size = parse_whole_number(entry);
  if (!size) return {std::nullopt, std::string(FONT_SIZE_NUMBER_MESSAGE)};
  if (*size < MIN_FONT_SIZE || *size > MAX_FONT_SIZE) {
    return {std::nullopt, std::string(FONT_SIZE_RANGE_MESSAGE)};
  }
  return {static_cast<int>(*size), {}};
}

DialogEntry<Rgb> check_colour_entry(std::string_view entry, GroundSlot slot) {
  // Every part is read before the count is judged, so a stray word anywhere gets the format
  // message rather than the range one.
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = entry.find(',', start);
    std::optional<std::int64_t> number = parse_whole_number(entry.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!number) return {std::nullopt, colour_format_message(slot)};
    numbers.push_back(*number);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  bool in_range = numbers.size() == 3;
  for (std::int64_t number : numbers) in_range = in_range && number >= 0 && number <= 255;
  if (!in_range) return {std::nullopt, std::string(COLOUR_RANGE_MESSAGE)};
  return {Rgb{static_cast<std::uint8_t>(numbers[0]), static_cast<std::uint8_t>(numbers[1]),
              static_cast<std::uint8_t>(numbers[2])},
          {}};
}

std::string font_options_message() {
  return "Font Settings:\n\n1. Change Font Size\n2. Set Font Style\n3. Set Foreground Color\n"
         "4. Set Background Color";
}

std::vector<std::string> font_options_choices(const FontInfo& font, std::string_view drawn_face) {
  std::string face = font.face;
  if (!drawn_face.empty() && !same_face(drawn_face, font.face)) {
    face = std::string(drawn_face) + " (" + font.face + " is not installed)";
  }
  return {"Change Font Size - Current: " + std::to_string(font.point_size),
          "Set Font Style - Current: " + face, "Set Foreground Color", "Set Background Color"};
}

std::string colour_entry_text(const Rgb& colour) {
  return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
         std::to_string(colour.blue);
}

int interface_point_size(const nlohmann::json& font_info) {
  constexpr int kLegible = 6;
  try {
    return std::clamp(read_font_info(font_info).point_size, kLegible, MAX_FONT_SIZE);
  } catch (const std::exception&) {
    return FontInfo{}.point_size;
  }
}

std::string colour_caption(GroundSlot slot) {
  return slot == GroundSlot::kForeground ? "Foreground Color" : "Background Color";
}

std::string colour_prompt(GroundSlot slot) {
  return slot == GroundSlot::kForeground
             ? "Enter RGB values separated by commas (e.g., 211,211,211):"
             : "Enter RGB values separated by commas (e.g., 0,0,0):";
}

std::string colour_format_message(GroundSlot slot) {
  return slot == GroundSlot::kForeground ? "Invalid RGB format. Example: 211,211,211"
                                         : "Invalid RGB format. Example: 0,0,0";
}

}  // namespace quorinth
