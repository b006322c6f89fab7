#include "core/text/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logs/profiler.h"
#include "core/text/style_cache.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

constexpr Rgb RED{128, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<StyledRun> runs;
  TextStyle final_state;
};

class AnsiParseSpans : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AnsiParseSpans, splits_text_into_styled_runs_and_leaves_the_state_set) {
  const ParseCase& c = GetParam();
  TextStyle state;
  EXPECT_EQ(_ansi_parse_spans(c.text, state), c.runs);
  EXPECT_EQ(state, c.final_state);
}

const TextStyle PLAIN{};
const TextStyle BOLD_RED{.fg = RED, .bold = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiParseSpans,
    ::testing::Values(
        ParseCase{
            "bold_red_word_then_reset", "\x1b[1;31mDanger\x1b[0m", {{"Danger", BOLD_RED}}, PLAIN},
        ParseCase{"text_around_a_sequence_keeps_the_style_before_it",
                  "a\x1b[1;31mb\x1b[mc",
                  {{"a", PLAIN}, {"b", BOLD_RED}, {"c", PLAIN}},
                  PLAIN},
        ParseCase{"palette_red",
                  "\x1b[38;5;196mX",
                  {{"X", {.fg = Rgb{255, 0, 0}}}},
                  {.fg = Rgb{255, 0, 0}}},
        ParseCase{"palette_grey", "\x1b[38;5;232m", {}, {.fg = Rgb{8, 8, 8}}},
        ParseCase{"palette_index_past_255_is_white", "\x1b[38;5;300m", {}, {.fg = WHITE}},
        ParseCase{"palette_index_of_any_length_is_white",
                  "\x1b[48;5;99999999999999999999999m",
                  {},
                  {.bg = WHITE}},
        ParseCase{"true_colour_background", "\x1b[48;2;10;20;30m", {}, {.bg = Rgb{10, 20, 30}}},
        ParseCase{
            "true_colour_component_past_255_gives_the_default", "\x1b[31;38;2;300;0;0m", {}, PLAIN},
        ParseCase{"true_colour_huge_component_gives_the_default",
                  "\x1b[31;38;2;0;0;18446744073709551617m",
                  {},
                  PLAIN},
        ParseCase{"too_few_true_colour_components_are_ordinary_parameters",
                  "\x1b[38;2;1;2m",
                  {},
                  {.bold = true, .faint = true}},
        ParseCase{"extended_colour_without_mode_or_index_does_nothing",
                  "\x1b[31;38m\x1b[48;5m",
                  {},
                  {.fg = RED}},
        ParseCase{
            "unknown_extended_mode_uses_up_only_the_mode", "\x1b[38;7;1m", {}, {.bold = true}},
        ParseCase{"empty_field_counts_as_zero", "\x1b[1m\x1b[;3m", {}, {.italic = true}},
        ParseCase{"huge_parameter_is_ignored",
                  "\x1b[4;99999999999999999999999m",
                  {},
                  {.underline = true}},
        ParseCase{"flags_on",
                  "\x1b[1;2;3;4;7;9m",
                  {},
                  {.bold = true,
                   .faint = true,
                   .italic = true,
                   .underline = true,
                   .inverse = true,
                   .strike = true}},
        ParseCase{"flags_off", "\x1b[1;2;3;4;7;9m\x1b[22;23;24;27;29m", {}, PLAIN},
        ParseCase{"21_turns_off_bold_and_faint", "\x1b[1;2;3m\x1b[21m", {}, {.italic = true}},
        ParseCase{"bright_and_default_colours", "\x1b[97;100m\x1b[31;41m\x1b[39m", {}, {.bg = RED}},
        ParseCase{"bright_colours", "\x1b[90;107m", {}, {.fg = Rgb{128, 128, 128}, .bg = WHITE}},
        ParseCase{"other_csi_loses_its_esc", "a\x1b[2Jb", {{"a", PLAIN}, {"[2Jb", PLAIN}}, PLAIN},
        ParseCase{"unterminated_sequence_loses_its_esc", "\x1b[31", {{"[31", PLAIN}}, PLAIN},
        ParseCase{
            "trailing_esc_bracket_stays_whole", "x\x1b[", {{"x", PLAIN}, {"\x1b[", PLAIN}}, PLAIN},
        ParseCase{"lone_esc_passes_through", "\x1bZa\x1b", {{"\x1bZa\x1b", PLAIN}}, PLAIN},
        ParseCase{"broken_sequence_does_not_hide_the_next_one",
                  "\x1b[1\x1b[32mgo",
                  {{"[1", PLAIN}, {"go", {.fg = Rgb{0, 128, 0}}}},
                  {.fg = Rgb{0, 128, 0}}},
        ParseCase{"utf8_text_is_kept_intact",
                  "\x1b[3m\xc3\xa9t\xc3\xa9",
                  {{"\xc3\xa9t\xc3\xa9", {.italic = true}}},
                  {.italic = true}},
        ParseCase{"empty_text", "", {}, PLAIN}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(AnsiState, carries_a_colour_from_one_batch_to_the_next) {
  TextStyle state;
  EXPECT_EQ(_ansi_parse_spans("plain\x1b[32m", state), (std::vector<StyledRun>{{"plain", {}}}));
  EXPECT_EQ(_ansi_parse_spans("go", state),
            (std::vector<StyledRun>{{"go", {.fg = Rgb{0, 128, 0}}}}));
}

TEST(AnsiProfiling, records_length_and_run_count_when_the_profiler_is_on) {
  testing::TempDir dir;
  profiler::reset();
  profiler::configure(true, dir / "profiling.txt", 1e9);
  TextStyle state;
  _ansi_parse_spans("ab\x1b[1mcd", state);
  _ansi_strip("\x1b[1mxyz");
  const std::string snapshot = profiler::format_snapshot();
  profiler::reset();
  EXPECT_NE(snapshot.find("ansi.parse_spans | 1 | 8"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("| chars=8 spans=2\n"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("ansi.strip | 1 | 7"), std::string::npos) << snapshot;
  EXPECT_NE(snapshot.find("| chars=7\n"), std::string::npos) << snapshot;
}

TEST(AnsiPalette, has_the_basic_bright_cube_and_grey_entries) {
  EXPECT_EQ(palette_colour(1), RED);
  EXPECT_EQ(palette_colour(7), (Rgb{192, 192, 192}));
  EXPECT_EQ(palette_colour(8), (Rgb{128, 128, 128}));
  EXPECT_EQ(palette_colour(11), (Rgb{255, 255, 0}));
  EXPECT_EQ(palette_colour(16), (Rgb{0, 0, 0}));
  EXPECT_EQ(palette_colour(17), (Rgb{0, 0, 95}));
  EXPECT_EQ(palette_colour(16 + 36 * 2 + 6 * 3 + 4), (Rgb{135, 175, 215}));
  EXPECT_EQ(palette_colour(231), WHITE);
  EXPECT_EQ(palette_colour(233), (Rgb{18, 18, 18}));
  EXPECT_EQ(palette_colour(255), (Rgb{238, 238, 238}));
  EXPECT_EQ(palette_colour(256), WHITE);
}

TEST(AnsiStrip, removes_only_complete_sgr_sequences) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\x1b[1;31mDanger\x1b[0m!", "Danger!"},
      {"\x1b[m\x1b[;m", ""},
      {"a\x1b[2Jb", "a\x1b[2Jb"},
      {"\x1b[31", "\x1b[31"},
      {"x\x1b[", "x\x1b["},
      {"\x1b[1\x1b[32mgo", "\x1b[1go"},
      {"\x1bZ\x1b[38;5;196m\xc3\xa9", "\x1bZ\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(_ansi_strip(c.text), c.expected) << c.text;
}

TEST(StyleKey, fills_in_defaults_before_swapping_for_inverse) {
  const GroundInfo ground;
  const FontInfo font{12, "Arial"};
  StyleKey plain_inverse = make_style_key({.inverse = true}, ground, font);
  EXPECT_EQ(plain_inverse.fg, (Rgb{0, 0, 0}));
  EXPECT_EQ(plain_inverse.bg, (Rgb{211, 211, 211}));
  EXPECT_EQ(plain_inverse.point_size, 12);
  EXPECT_EQ(plain_inverse.face, "Arial");

  StyleKey red_inverse = make_style_key({.fg = RED, .inverse = true}, ground, font);
  EXPECT_EQ(red_inverse.fg, (Rgb{0, 0, 0}));
  EXPECT_EQ(red_inverse.bg, RED);
  // Inverse of default-on-default looks exactly like explicit black on grey.
  EXPECT_EQ(plain_inverse,
            make_style_key({.fg = Rgb{0, 0, 0}, .bg = Rgb{211, 211, 211}}, ground, font));
}

TEST(SameStyle, ignores_strike_face_and_size_but_not_colour_or_weight) {
  const GroundInfo ground;
  auto key = [&](const TextStyle& style, FontInfo font = {}) {
    return make_style_key(style, ground, font);
  };
  const StyleKey bold = key({.bold = true});
  const StyleKey bold_struck = key({.bold = true, .strike = true}, {20, "Arial"});
  const StyleKey bold_faint = key({.bold = true, .faint = true});
  const StyleKey faint = key({.faint = true});
  const StyleKey italic = key({.italic = true});
  const StyleKey underlined = key({.underline = true});
  const StyleKey red = key({.fg = RED});
  const StyleKey red_background = key({.bg = RED});
  const StyleKey plain = key({});

  EXPECT_TRUE(_same_style(&bold, &bold_struck));
  EXPECT_TRUE(_same_style(&bold, &bold_faint));
  EXPECT_FALSE(_same_style(&bold, &faint));
  EXPECT_FALSE(_same_style(&faint, &plain));
  EXPECT_FALSE(_same_style(&italic, &plain));
  EXPECT_FALSE(_same_style(&underlined, &plain));
  EXPECT_FALSE(_same_style(&red, &plain));
  EXPECT_FALSE(_same_style(&red_background, &plain));
  EXPECT_FALSE(_same_style(&plain, nullptr));
  EXPECT_FALSE(_same_style(nullptr, &plain));
  EXPECT_TRUE(_same_style(&plain, &plain));
}

StyleKey numbered_key(int n) {
  return make_style_key({.fg = Rgb{static_cast<std::uint8_t>(n), 0, 0}}, GroundInfo{}, FontInfo{});
}

TEST(StyleCache, makes_each_value_once_and_evicts_the_oldest_insertion_past_64) {
  StyleCache<int> cache;
  int made = 0;
  auto make_for = [&made](int n) {
    return [&made, n] {
      ++made;
      return n;
    };
  };
  for (int n = 0; n < 64; ++n) cache.get_or_make(numbered_key(n), make_for(n));
  EXPECT_EQ(made, 64);

  // A hit neither remakes the value nor saves key 0 from being the oldest.
  EXPECT_EQ(cache.get_or_make(numbered_key(0), make_for(-1)), 0);
  EXPECT_EQ(made, 64);

  EXPECT_EQ(cache.get_or_make(numbered_key(64), make_for(64)), 64);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(cache.find(numbered_key(0)), nullptr);
  ASSERT_NE(cache.find(numbered_key(1)), nullptr);
  EXPECT_EQ(*cache.find(numbered_key(1)), 1);
}

}  // namespace
}  // namespace quorinth
