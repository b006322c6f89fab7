#pragma once
// Every key the client itself answers in the main window, with what it does: the frame-wide
// keys, the shortcuts of the menu items, the menus' own Alt letters and the buffer keys. The
// player's scripts may bind only keys outside this list.

#include <string>
#include <string_view>
#include <vector>

#include "core/input/shortcut.h"

namespace quorinth {

struct ClientKey {
  Accelerator accelerator;
  std::string use;  // "Find", "the Logs menu", ...
};

std::vector<ClientKey> client_keys(std::string_view platform_kind);

}  // namespace quorinth
