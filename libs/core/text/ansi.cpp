/*
 * Turns text with SGR colour sequences into styled runs, or strips those sequences, and resolves a
 * run's style against the pane's defaults. The parser cuts the text at each sequence, emits the
 * piece before it with the current state, then applies the sequence's numbers one by one to that
 * state. The state belongs to the caller and is changed in place, so batches must be parsed in the
 * order they arrived. make_style_key later fills in missing colours and folds inverse, and
 * _same_style compares the results.
 */
#include "core/text/ansi.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "core/logs/profiler.h"

namespace quorinth {

namespace {

constexpr char ESC = '\x1b';

constexpr std::array<Rgb, 8> BASIC_COLOURS{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
}};

constexpr std::array<Rgb, 8> BRIGHT_COLOURS{{
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

constexpr Rgb WHITE{255, 255, 255};

// Every value that selects anything is below 256; larger numbers only need to stay large.
constexpr std::uint64_t PARAM_CAP = 1'000'000'000;

// The six levels are 0, 95, 135, 175, 215 and 255; the first step is larger than the others, so
// zero needs its own case.
constexpr std::uint8_t cube_level(int level) {
  return level == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * level);
}

// Entries 0-15 are the basic and bright colours, 16-231 a 6x6x6 colour cube and 232-255 a grey
// ramp from 8 to 238. For n = 196 the cube index is 180, whose base-6 digits are 5, 0, 0, giving
// {255, 0, 0}.
constexpr std::array<Rgb, 256> build_palette() {
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 8; ++i) {
    palette[i] = BASIC_COLOURS[i];
    palette[8 + i] = BRIGHT_COLOURS[i];
  }
  for (int n = 16; n < 232; ++n) {
    int cube = n - 16;
    palette[n] = {cube_level(cube / 36), cube_level(cube / 6 % 6), cube_level(cube % 6)};
  }
  for (int n = 232; n < 256; ++n) {
    auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    palette[n] = {grey, grey, grey};
  }
  return palette;
}

constexpr std::array<Rgb, 256> PALETTE = build_palette();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_sgr_body_char(char c) { return is_digit(c) || c == ';'; }

// Fields between semicolons as numbers; an empty field is 0.
void split_params(std::string_view body, std::vector<std::uint64_t>& params) {
  params.clear();
  std::uint64_t value = 0;
  for (char c : body) {
    if (c == ';') {
      params.push_back(value);
      value = 0;
    } else {
      // The caller passes only digits and semicolons, so the subtraction yields 0 to 9. Capping
      // after each digit keeps the next multiplication by ten far inside 64 bits, however long the
      // number is.
      value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), PARAM_CAP);
    }
  }
  // The last field has no semicolon after it and is added here. "1;" therefore gives 1 and 0, and
  // the 0 resets the bold just set.
  params.push_back(value);
}

// Extended colour after 38 or 48; returns the index of the next number to apply.
std::size_t apply_extended_colour(std::optional<Rgb>& target,
                                  const std::vector<std::uint64_t>& params, std::size_t idx) {
  // A 38 or 48 with nothing after it leaves the colour as it was.
  if (idx >= params.size()) return idx;
  std::uint64_t mode = params[idx++];
  if (mode == 5) {
    if (idx >= params.size()) return idx;
    // An index above 255 still sets a colour, white, and is consumed like a valid one.
    target = palette_colour(params[idx]);
    return idx + 1;
  }
  if (mode == 2) {
    // Too few components: they are left to be read as ordinary parameters.
    if (params.size() - idx < 3) return idx;
    std::uint64_t r = params[idx];
    std::uint64_t g = params[idx + 1];
    std::uint64_t b = params[idx + 2];
    // A component out of range sends the colour back to the pane's default, yet all three are
    // consumed. In "38;2;300;0;0;1" the final 1 is still read as bold.
    if (r > 255 || g > 255 || b > 255) {
      target.reset();
    } else {
      target = Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                   static_cast<std::uint8_t>(b)};
    }
    return idx + 3;
  }
  // An unknown mode number is consumed without effect, and whatever follows it is applied as
  // ordinary parameters.
  return idx;
}

// Applies one number `p`; `idx` is the index of the number after it. Returns the index of the
// next number to apply.
std::size_t _sgr_apply_param(TextStyle& state, std::uint64_t p,
                             const std::vector<std::uint64_t>& params, std::size_t idx) {
  switch (p) {
    case 0:
      state = TextStyle{};
      return idx;
    case 1:
      state.bold = true;
      return idx;
    case 2:
      state.faint = true;
      return idx;
    case 3:
      state.italic = true;
      return idx;
    case 4:
      state.underline = true;
      return idx;
    case 7:
      state.inverse = true;
      return idx;
    case 9:
      state.strike = true;
      return idx;
    case 21:
    case 22:
      // Bold and faint are separate flags that can both be set, so either code has to clear the
      // two together.
      state.bold = false;
      state.faint = false;
      return idx;
    case 23:
      state.italic = false;
      return idx;
    case 24:
      state.underline = false;
      return idx;
    case 27:
      state.inverse = false;
      return idx;
    case 29:
      state.strike = false;
      return idx;
    case 38:
      return apply_extended_colour(state.fg, params, idx);
    case 39:
      state.fg.reset();
      return idx;
    case 48:
      return apply_extended_colour(state.bg, params, idx);
    case 49:
      state.bg.reset();
      return idx;
    default:
      break;
  }
  // Each range maps to a table index by subtracting its first number: 33 gives entry 3. Numbers
  // outside all four ranges change nothing.
  if (p >= 30 && p <= 37) {
    state.fg = BASIC_COLOURS[p - 30];
  } else if (p >= 40 && p <= 47) {
    state.bg = BASIC_COLOURS[p - 40];
  } else if (p >= 90 && p <= 97) {
    state.fg = BRIGHT_COLOURS[p - 90];
  } else if (p >= 100 && p <= 107) {
    state.bg = BRIGHT_COLOURS[p - 100];
  }
  return idx;
}

std::vector<StyledRun> parse_spans(std::string_view text, TextStyle& state) {
  std::vector<StyledRun> runs;
  // Each run copies the state as it is at the moment of the call, so text must be emitted before
  // the sequence that follows it is applied.
  auto emit = [&runs, &state](std::string_view part) {
    if (!part.empty()) runs.push_back({std::string(part), state});
  };
  std::vector<std::uint64_t> params;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t esc = text.find("\x1b[", pos);
    if (esc == std::string_view::npos) break;
    emit(text.substr(pos, esc - pos));
    std::size_t body_start = esc + 2;
    // An introducer with nothing after it is kept whole, ESC included, as a run of its own.
    if (body_start == text.size()) {
      emit(text.substr(esc));
      return runs;
    }
    std::size_t end = body_start;
    while (end < text.size() && is_sgr_body_char(text[end])) ++end;
    // This also takes in a sequence cut off by the end of the text: "\x1b[31" shows as "[31", and
    // its beginning is not remembered for the next call.
    if (end == text.size() || text[end] != 'm') {
      // Not SGR: drop the ESC, keep the rest as text.
      pos = esc + 1;
      // The text before the ESC is already emitted, so "a\x1b[2Jb" becomes two runs, "a" and
      // "[2Jb", in the same style.
      continue;
    }
    std::string_view body = text.substr(body_start, end - body_start);
    if (body.empty()) {
      state = TextStyle{};
    } else {
      split_params(body, params);
      std::size_t idx = 0;
      while (idx < params.size()) {
        std::uint64_t p = params[idx];
        // The index moves at least one past the current number on every path, which guarantees
        // that the loop ends; extended colours move it further.
        idx = _sgr_apply_param(state, p, params, idx + 1);
      }
    }
    pos = end + 1;
  }
  if (pos < text.size()) emit(text.substr(pos));
  return runs;
}

// Copies byte by byte and skips only complete SGR sequences. Unlike the parser, it keeps the ESC
// of any other sequence.
std::string strip(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == ESC && pos + 1 < text.size() && text[pos + 1] == '[') {
      std::size_t end = pos + 2;
      while (end < text.size() && is_sgr_body_char(text[end])) ++end;
      if (end < text.size() && text[end] == 'm') {
        pos = end + 1;
        continue;
      }
    }
    out.push_back(c);
    ++pos;
  }
  return out;
}

// The steady clock never runs backwards, so a change of the system time cannot distort a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Rgb basic_colour(int index) {
  return index >= 0 && index < 8 ? BASIC_COLOURS[static_cast<std::size_t>(index)] : WHITE;
}

Rgb bright_colour(int index) {
  return index >= 0 && index < 8 ? BRIGHT_COLOURS[static_cast<std::size_t>(index)] : WHITE;
}

Rgb palette_colour(std::uint64_t n) { return n < PALETTE.size() ? PALETTE[n] : WHITE; }

std::vector<StyledRun> _ansi_parse_spans(std::string_view text, TextStyle& state) {
  // With profiling off, neither the clock is read nor the detail string built.
  if (!profiler::enabled()) return parse_spans(text, state);
  auto start = std::chrono::steady_clock::now();
  std::vector<StyledRun> runs = parse_spans(text, state);
  profiler::record(
      "ansi.parse_spans", seconds_since(start), static_cast<double>(text.size()),
      "chars=" + std::to_string(text.size()) + " spans=" + std::to_string(runs.size()));
  return runs;
}

std::string _ansi_strip(std::string_view text) {
  if (!profiler::enabled()) return strip(text);
  auto start = std::chrono::steady_clock::now();
  std::string out = strip(text);
  profiler::record("ansi.strip", seconds_since(start), static_cast<double>(text.size()),
                   "chars=" + std::to_string(text.size()));
  return out;
}

StyleKey make_style_key(const TextStyle& state, const GroundInfo& ground,
                        const FontInfo& base_font) {
  StyleKey key;
  key.fg = state.fg.value_or(ground.foreground);
  key.bg = state.bg.value_or(ground.background);
  // The swap must come after the defaults are filled in. With the default ground and no colours
  // set, inverse then gives black text on {211, 211, 211}; swapping two empty colours would have
  // changed nothing.
  if (state.inverse) std::swap(key.fg, key.bg);
  key.bold = state.bold;
  key.faint = state.faint;
  key.italic = state.italic;
  key.underline = state.underline;
  key.strike = state.strike;
  key.point_size = base_font.point_size;
  key.face = base_font.face;
  return key;
}

FontWeight font_weight(const StyleKey& key) {
  if (key.bold) return FontWeight::kBold;
  if (key.faint) return FontWeight::kLight;
  return FontWeight::kNormal;
}

bool _same_style(const StyleKey* a, const StyleKey* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // Weights are compared instead of the two flags, so a bold run and one both bold and faint count
  // as alike.
  return a->fg == b->fg && a->bg == b->bg && font_weight(*a) == font_weight(*b) &&
         a->italic == b->italic && a->underline == b->underline;
}

}  // namespace quorinth
