#pragma once
// Pushing what was written to a file, and a rename in a folder, through the system's caches to
// the disk, so that a power cut after a replace leaves the old file or the new one, never an
// empty one. One implementation per system kind, chosen by the build.

#include <filesystem>
#include <string>

namespace quorinth {

// The file's written data and size reach the disk before this returns. False, with `error`
// saying why, when the system refused.
bool sync_file_to_disk(const std::filesystem::path& file, std::string& error);

// The folder's list of names (a rename inside it) reaches the disk, where the system needs to
// be told so. Best effort: a failure here cannot undo a rename that has already happened.
void sync_folder_to_disk(const std::filesystem::path& folder);

}  // namespace quorinth
