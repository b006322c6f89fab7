/*
 * Pure arithmetic for cutting the pane and moving kept positions back to match.
 */
#include "core/output/scrollback.h"

#include <algorithm>

namespace quorinth {

long lines_to_trim(long lines, long limit) {
  if (limit <= 0 || lines <= limit) return 0;
  // With a limit of 1000, 1001 lines lose 101 and keep 900.
  return lines - limit + std::max(1L, limit / 10);
}

long shifted_after_trim(long position, long removed) {
  return std::max(0L, position - std::max(0L, removed));
}

TextRange shifted_after_trim(TextRange range, long removed) {
  return {shifted_after_trim(range.from, removed), shifted_after_trim(range.to, removed)};
}

}  // namespace quorinth
