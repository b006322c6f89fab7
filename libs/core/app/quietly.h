#pragma once
// Runs a call on a pane (focus, caret, selection) whose failure must never stop what the player
// is doing: a control being torn down throws, and the step simply does not happen.

namespace quorinth {

template <class Work>
void quietly(Work&& work) {
  try {
    work();
  } catch (...) {
  }
}

}  // namespace quorinth
