#include <glib.h>

#include <utility>

#include "platform/idle.h"

namespace quorinth::platform {

bool has_idle_road() { return true; }

void run_when_idle(std::function<void()> work) {
  // Below GTK's layout and painting (priorities 110 to 125), so a text view lays out what it was
  // given before more arrives; above the toolkit's own idle handling, which would run every
  // piece of work queued meanwhile in the same turn.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quorinth::platform
