#include "core/text/font_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorinth {
namespace {

using nlohmann::json;

TEST(FontSizeEntry, takes_whole_numbers_from_10_to_72_and_names_what_is_wrong) {
  struct Case {
    std::string entry;
    std::optional<int> size;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"12", 12, ""},
      {"10", 10, ""},
      {"24", 24, ""},
      {"72", 72, ""},
      {" +14 ", 14, ""},
      {"9", std::nullopt, FONT_SIZE_RANGE_MESSAGE},
      {"73", std::nullopt, FONT_SIZE_RANGE_MESSAGE},
      {"-12", std::nullopt, FONT_SIZE_RANGE_MESSAGE},
      {"99999999999999999999999", std::nullopt, FONT_SIZE_RANGE_MESSAGE},
      {"", std::nullopt, FONT_SIZE_NUMBER_MESSAGE},
      {"abc", std::nullopt, FONT_SIZE_NUMBER_MESSAGE},
      {"12.5", std::nullopt, FONT_SIZE_NUMBER_MESSAGE},
      {"1 2", std::nullopt, FONT_SIZE_NUMBER_MESSAGE},
      {"-", std::nullopt, FONT_SIZE_NUMBER_MESSAGE},
  };
  for (const Case& c : cases) {
    DialogEntry<int> result = check_font_size_entry(c.entry);
    EXPECT_EQ(result.value, c.size) << c.entry;
    EXPECT_EQ(result.message, c.message) << c.entry;
  }
}

TEST(ColourEntry, takes_three_numbers_from_0_to_255_and_names_what_is_wrong) {
  const std::string range(COLOUR_RANGE_MESSAGE);
  const std::string fg_format = "Invalid RGB format. Example: 211,211,211";
  struct Case {
    std::string entry;
    std::optional<Rgb> colour;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"211,211,211", Rgb{211, 211, 211}, ""},
      {" 0 , 128,255 ", Rgb{0, 128, 255}, ""},
      {"1,2", std::nullopt, range},
      {"1,2,3,4", std::nullopt, range},
      {"256,0,0", std::nullopt, range},
      {"-1,0,0", std::nullopt, range},
      {"a,b,c", std::nullopt, fg_format},
      {"1,2,x", std::nullopt, fg_format},
      {"x", std::nullopt, fg_format},
      {"1,,3", std::nullopt, fg_format},
      {"1,2,3,", std::nullopt, fg_format},
      {"", std::nullopt, fg_format},
  };
  for (const Case& c : cases) {
    DialogEntry<Rgb> result = check_colour_entry(c.entry, GroundSlot::kForeground);
    EXPECT_EQ(result.value, c.colour) << c.entry;
    EXPECT_EQ(result.message, c.message) << c.entry;
  }
  EXPECT_EQ(check_colour_entry("a,b,c", GroundSlot::kBackground).message,
            "Invalid RGB format. Example: 0,0,0");
}

TEST(FontSettingsJson, reads_and_writes_the_stored_shapes) {
  EXPECT_EQ(read_font_info(json::parse(R"([null, 14, "Consolas"])")), FontInfo{});
  EXPECT_EQ(read_font_info(json::parse(R"([null, 13.7, "Arial"])")), (FontInfo{13, "Arial"}));
  EXPECT_EQ(read_font_info(json::parse(R"([null, " 16", "Arial"])")), (FontInfo{16, "Arial"}));
  EXPECT_EQ(read_ground_info(json::parse(R"([null, [211, 211, 211], [0, 0, 0]])")), GroundInfo{});

  const FontInfo font{18, "DejaVu Sans Mono"};
  const GroundInfo ground{{1, 2, 3}, {255, 254, 253}};
  EXPECT_EQ(font_info_json(font), json::parse(R"([null, 18, "DejaVu Sans Mono"])"));
  EXPECT_EQ(read_font_info(font_info_json(font)), font);
  EXPECT_EQ(read_ground_info(ground_info_json(ground)), ground);

  // The settings store keeps insertion order; its values convert both ways.
  nlohmann::ordered_json settings;
  settings["font_info"] = font_info_json(font);
  EXPECT_EQ(read_font_info(settings["font_info"]), font);
}

TEST(FontSettingsJson, refuses_values_no_font_or_colour_can_be_made_from) {
  const std::vector<std::string> bad_fonts = {
      R"(null)",
      R"([null, 14])",
      R"({"1": 14})",
      R"([null, "big", "Arial"])",
      R"([null, true, "Arial"])",
      R"([null, 0, "Arial"])",
      R"([null, -3, "Arial"])",
      R"([null, 1e300, "Arial"])",
      R"([null, 18446744073709551615, "Arial"])",
      R"([null, 14, 7])",
  };
  for (const std::string& text : bad_fonts) {
    EXPECT_THROW(read_font_info(json::parse(text)), std::invalid_argument) << text;
  }
  const std::vector<std::string> bad_grounds = {
      R"([null, [211, 211, 211]])",
      R"([null, [211, 211], [0, 0, 0]])",
      R"([null, [211, 211, 211, 0], [0, 0, 0]])",
      R"([null, [256, 0, 0], [0, 0, 0]])",
      R"([null, [0, 0, 0], [-1, 0, 0]])",
      R"([null, [0, 0, 0], [18446744073709551615, 0, 0]])",
      R"([null, [0, 0, 0], ["0", 0, 0]])",
      R"([null, [0, 0, 0], [0.5, 0, 0]])",
  };
  for (const std::string& text : bad_grounds) {
    EXPECT_THROW(read_ground_info(json::parse(text)), std::invalid_argument) << text;
  }
  try {
    read_font_info(json::parse(R"([null, "big", "Arial"])"));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), R"(font_info[1] is not a whole number: "big")");
  }
}

TEST(FontSettingsJson, the_interface_size_follows_the_players_within_legible_bounds) {
  EXPECT_EQ(interface_point_size(json::parse(R"([null, 48, "Arial"])")), 48);
  EXPECT_EQ(interface_point_size(json::parse(R"([null, 400, "Arial"])")), MAX_FONT_SIZE);
  EXPECT_EQ(interface_point_size(json::parse(R"([null, 2, "Arial"])")), 6);
  EXPECT_EQ(interface_point_size(json::parse(R"([null, "big", "Arial"])")), 14);
  EXPECT_EQ(interface_point_size(json()), 14);
}

TEST(FontDialogTexts, show_the_current_font_and_keep_the_en_dash) {
  EXPECT_EQ(
      font_options_choices({12, "Arial"}, "Arial"),
      (std::vector<std::string>{"Change Font Size - Current: 12", "Set Font Style - Current: Arial",
                                "Set Foreground Color", "Set Background Color"}));
  EXPECT_EQ(FONT_SIZE_PROMPT,
            "Enter font size (10\xE2\x80\x93"
            "72):");
  EXPECT_EQ(FONT_SIZE_RANGE_MESSAGE, "Font size must be between 10 and 72.");
}

}  // namespace
}  // namespace quorinth
