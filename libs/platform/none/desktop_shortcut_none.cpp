// Systems without a shell shortcut facility; the Windows build supplies its own.

#include "core/commands/desktop_shortcut.h"

namespace quorinth {

std::string create_windows_shortcut(std::string_view, const ShortcutRequest&) {
  return "Shortcut creation is not available: this build has no Windows shell";
}

}  // namespace quorinth
