#pragma once
// Plain text onto the system clipboard, flushed so that it outlives the client. Interface
// thread only.

#include <string>

namespace quorinth::ui {

// False when the clipboard could not be opened; nothing is copied then.
bool copy_to_clipboard(const std::string& text);

}  // namespace quorinth::ui
