#pragma once
// What the output pipeline needs from the read-only output pane. The window layer implements
// it over its text control; every call comes on the interface thread. Positions are the
// control's own character positions, passed back unchanged.

#include <string_view>

#include "core/text/ansi.h"

namespace quorinth {

struct TextRange {
  long from = 0;
  long to = 0;

  bool empty() const { return from == to; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

class OutputView {
 public:
  virtual ~OutputView() = default;

  virtual bool has_focus() const = 0;

  virtual TextRange selection() const = 0;
  virtual void set_selection(TextRange range) = 0;
  virtual long insertion_point() const = 0;
  virtual void set_insertion_point(long position) = 0;
  virtual long last_position() const = 0;
  virtual void show_position(long position) = 0;

  // The vertical scroll bar's thumb position, and lines to scroll by (negative: up).
  virtual int scroll_position() const = 0;
  virtual void set_scroll_position(int position) = 0;
  virtual void scroll_lines(int lines) = 0;

  // No repaint between the two.
  virtual void freeze() = 0;
  virtual void thaw() = 0;

  // The resolved look of an SGR state with the pane's colours and font filled in.
  virtual StyleKey style_key(const TextStyle& style) const = 0;
  // The style that text appended from now on takes.
  virtual void set_default_style(const StyleKey& key) = 0;
  virtual void append_text(std::string_view utf8) = 0;

  // Lines the pane holds, the empty one after a final line end included.
  virtual long line_count() const = 0;
  // Removes the first `lines` lines and answers how many positions they took.
  virtual long remove_leading_lines(long lines) = 0;
};

}  // namespace quorinth
