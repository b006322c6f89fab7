#pragma once
// Where an archive member may be written: its name comes from the network.

#include <string>
#include <string_view>

namespace quorinth {

// The member's path relative to the target: separators unified, a drive letter and leading
// separators dropped, "." and ".." components removed. Empty when nothing is left.
std::string safe_member_path(std::string_view member_name);

}  // namespace quorinth
