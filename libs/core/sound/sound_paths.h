#pragma once
// Letter case of sound paths. The server and the menus write the sounds folder both "sounds"
// and "Sounds"; on Windows and macOS both reach the same folder, and on a file system that tells
// them apart the client must still find it.

#include <filesystem>
#include <optional>

namespace quorinth {

// `relative` under `base`, each part taken as written when that entry exists and otherwise as
// the entry of its folder whose name differs only in ASCII letter case (the first in name order
// when several do). A part nothing matches is kept as written, so the answer then names nothing.
// Nothing for an absolute path or one with a ".." part: only paths under `base` are answered.
std::optional<std::filesystem::path> resolve_ignoring_case(const std::filesystem::path& base,
                                                           const std::filesystem::path& relative);

}  // namespace quorinth
