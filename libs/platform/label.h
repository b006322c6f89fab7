#pragma once
// Labels whose text changes often (the sidebar's clock) but never needs a second line.

class wxWindow;

namespace quorinth::platform {

// Lays the label's text out on one line only: a label that may wrap is measured several times
// for each new text before it is drawn. Interface thread.
void keep_label_on_one_line(wxWindow* label);

// Lets such a label show the line breaks in its text as breaks, or again as one line.
void show_label_line_breaks(wxWindow* label, bool breaks);

}  // namespace quorinth::platform
