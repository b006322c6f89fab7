#include "core/app/pane_geometry.h"

#include <algorithm>

namespace quorinth {
namespace {

// Clamp that tolerates an empty range (hi < lo) by giving lo, the minimum pane size.
int clamp_low_wins(long long value, int lo, int hi) {
  if (hi < lo) return lo;
  return static_cast<int>(std::clamp<long long>(value, lo, hi));
}

int input_max(int height, int min_pane) { return std::max(min_pane, height - min_pane); }

}  // namespace

int sidebar_max(int width, int min_pane, int text_width) {
  return std::min(std::max(320, text_width), std::max(min_pane, width / 3));
}

int main_min_pane(int splitter_min_pane) {
  return std::max(120, splitter_min_pane == 0 ? 120 : splitter_min_pane);
}

int content_min_pane(int splitter_min_pane) {
  return std::max(80, splitter_min_pane == 0 ? 80 : splitter_min_pane);
}

SashPlacement initial_main_sash(int width, int min_pane, long long sidebar_width,
                                long long main_pos, int text_width) {
  long long s = sidebar_width;
  if (!geometry_is_set(s) && geometry_is_set(main_pos) && main_pos < width) s = width - main_pos;
  if (!geometry_is_set(s)) s = 240;
  s = std::max<long long>(s, text_width);
  const int size = clamp_low_wins(s, min_pane, sidebar_max(width, min_pane, text_width));
  const int sash = clamp_low_wins(width - size, min_pane, width - min_pane);
  return {size, sash};
}

SashPlacement initial_content_sash(int height, int min_pane, long long input_height,
                                   long long content_pos) {
  long long h = input_height;
  if (!geometry_is_set(h) && geometry_is_set(content_pos) && content_pos < height) {
    h = height - content_pos;
  }
  if (!geometry_is_set(h)) h = std::max(120, height * 20 / 100);
  const int size = clamp_low_wins(h, min_pane, input_max(height, min_pane));
  const int sash = clamp_low_wins(height - size, min_pane, height - min_pane);
  return {size, sash};
}

int dragged_sidebar_width(int width, int min_pane, int sash, int current_sidebar_width,
                          int text_width) {
  if (width <= 0) return current_sidebar_width;
  return clamp_low_wins(width - sash, min_pane, sidebar_max(width, min_pane, text_width));
}

int dragged_input_height(int height, int min_pane, int sash, int current_input_height) {
  if (height <= 0) return current_input_height;
  return clamp_low_wins(height - sash, min_pane, input_max(height, min_pane));
}

}  // namespace quorinth
