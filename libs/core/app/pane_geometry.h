#pragma once
// Where the two splitter sashes go: the remembered sidebar width and input height, fitted to
// the window as it is now. Pure arithmetic, so the numbers can be checked without a display.

namespace quorinth {

// A stored size counts only when it is a whole number above 0; -1 marks "not set".
inline bool geometry_is_set(long long value) { return value > 0; }

struct SashPlacement {
  int size;  // sidebar width or input height, as stored afterwards
  int sash;  // raw sash position, as stored afterwards and applied
};

// Smallest pane of the main splitter: at least 120, or the splitter's own minimum when larger.
int main_min_pane(int splitter_min_pane);
// Smallest pane of the content splitter: at least 80, or the splitter's own minimum when larger.
int content_min_pane(int splitter_min_pane);

// The main splitter at start-up. `width` is its client width (0 or less when unknown).
// `text_width` is what the sidebar's lines need at the player's size (0: nothing beyond the
// usual): the sidebar is at least that wide, and may grow to it past the usual 320, but never
// past a third of the window.
SashPlacement initial_main_sash(int width, int min_pane, long long sidebar_width,
                                long long main_pos, int text_width = 0);
// The content splitter at start-up. `height` is its client height.
SashPlacement initial_content_sash(int height, int min_pane, long long input_height,
                                   long long content_pos);

// The preferred size to store after the user dragged a sash to `sash`; the sash itself stays.
// Answers the stored size unchanged when the splitter has no size yet.
int dragged_sidebar_width(int width, int min_pane, int sash, int current_sidebar_width,
                          int text_width = 0);

// The widest the sidebar may be in a window `width` wide, for lines `text_width` wide.
int sidebar_max(int width, int min_pane, int text_width = 0);
int dragged_input_height(int height, int min_pane, int sash, int current_input_height);

}  // namespace quorinth
