#include "core/app/pane_geometry.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

struct MainCase {
  const char* what;
  int width;
  long long sidebar_width, main_pos;
  int expected_size, expected_sash;
  int text_width = 0;
};

TEST(initial_main_sash, fits_the_remembered_sidebar_to_the_window) {
  const MainCase cases[] = {
      {"first run on a wide window", 1920, -1, -1, 240, 1680},
      {"stored width above the cap", 1200, 500, -1, 320, 880},
      {"narrow window gives the minimum", 300, 500, -1, 120, 180},
      {"older raw position only", 1920, -1, 1500, 320, 1600},
      {"raw position beyond the window is ignored", 1000, -1, 1200, 240, 760},
      {"zero counts as not set", 1920, 0, 0, 240, 1680},
      {"window narrower than two panes", 200, -1, -1, 120, 120},
      // Large text: the sidebar widens to its lines, past 320 but within a third of the window.
      {"lines wider than the first width", 1920, -1, -1, 300, 1620, 300},
      {"lines wider than the cap", 1920, 240, -1, 500, 1420, 500},
      {"lines wider than a third", 1200, 240, -1, 400, 800, 900},
      {"lines narrower than the stored width", 1920, 280, -1, 280, 1640, 200},
  };
  for (const auto& c : cases) {
    const auto placed =
        initial_main_sash(c.width, main_min_pane(0), c.sidebar_width, c.main_pos, c.text_width);
    EXPECT_EQ(placed.size, c.expected_size) << c.what;
    EXPECT_EQ(placed.sash, c.expected_sash) << c.what;
  }
}

TEST(initial_content_sash, gives_the_input_a_fifth_of_the_height_at_first) {
  auto placed = initial_content_sash(1000, content_min_pane(0), -1, -1);
  EXPECT_EQ(placed.size, 200);
  EXPECT_EQ(placed.sash, 800);

  placed = initial_content_sash(400, content_min_pane(0), -1, -1);  // 20 % is below 120
  EXPECT_EQ(placed.size, 120);
  EXPECT_EQ(placed.sash, 280);

  placed = initial_content_sash(1000, content_min_pane(0), -1, 700);
  EXPECT_EQ(placed.size, 300);
  EXPECT_EQ(placed.sash, 700);

  placed = initial_content_sash(1000, content_min_pane(0), 5000, -1);
  EXPECT_EQ(placed.size, 920);
  EXPECT_EQ(placed.sash, 80);
}

TEST(min_panes, never_go_below_the_layout_minimums) {
  EXPECT_EQ(main_min_pane(0), 120);
  EXPECT_EQ(main_min_pane(50), 120);
  EXPECT_EQ(main_min_pane(150), 150);
  EXPECT_EQ(content_min_pane(0), 80);
  EXPECT_EQ(content_min_pane(90), 90);
}

TEST(dragged_sash, clamps_only_the_stored_preference) {
  EXPECT_EQ(dragged_sidebar_width(1920, 120, 1000, 240), 320);
  EXPECT_EQ(dragged_sidebar_width(1920, 120, 1700, 240), 220);
  EXPECT_EQ(dragged_sidebar_width(0, 120, 1000, 240), 240);
  EXPECT_EQ(dragged_sidebar_width(1920, 120, 1000, 240, 500), 500);
  EXPECT_EQ(dragged_sidebar_width(1920, 120, 1700, 240, 500), 220);
  EXPECT_EQ(dragged_input_height(1000, 80, 990, 200), 80);
  EXPECT_EQ(dragged_input_height(1000, 80, 600, 200), 400);
  EXPECT_EQ(dragged_input_height(-1, 80, 600, 200), 200);
}

}  // namespace
}  // namespace quorinth
