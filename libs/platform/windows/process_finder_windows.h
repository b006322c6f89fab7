#pragma once
// Whether a program runs, by its executable's file name ("jfw.exe"), through the Tool Help
// process snapshot. Used by the screen reader bridge and by the updater's wait for the client.

#include <string_view>

namespace quorinth::platform::windows {

// Compared without regard to case. A snapshot the system refuses counts as "not found"; other
// failures throw std::system_error.
bool process_exists(std::wstring_view exe_name);

}  // namespace quorinth::platform::windows
