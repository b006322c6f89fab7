#pragma once
// The output pane keeps a bounded number of lines: a week-long session would otherwise hold
// every line it ever showed. Once the pane is past its limit the oldest lines leave in one
// large step, so the pane is cut seldom rather than at every update, and whatever pointed into
// the text that stays (caret, selection, search matches) moves back by what was removed. The
// session log is untouched: it still holds everything.

#include "core/output/output_view.h"

namespace quorinth {

// Lines to remove from the start of a pane holding `lines` lines (the empty line after a final
// line end counts), 0 while within `limit`. Past it, enough go that a tenth of the limit is
// free again.
long lines_to_trim(long lines, long limit);

// Where text that was at `position` is once `removed` characters left the start; text that
// left with them is at the new start.
long shifted_after_trim(long position, long removed);
// A range keeps the part of its text that stayed; nothing stayed: empty at the start.
TextRange shifted_after_trim(TextRange range, long removed);

}  // namespace quorinth
