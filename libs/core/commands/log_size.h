#pragma once
// The size of a session's log folder, for the player who wonders how much the transcripts
// take. Called on the interface thread, which waits while a pool of workers walks the folder
// level by level; the workers only read the file system.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/commands/command_host.h"

namespace quorinth {

// "0.00 B", "1.50 KB", ... "EB": divided by 1024 until below 1024, two decimals.
std::string format_size(std::uintmax_t bytes);

// Workers for one level of the walk: min(32, 4 per processor), 4 when the count is unknown.
unsigned log_walk_workers(unsigned processor_count);

// Bytes in every regular file under `root`; symbolic links are neither followed nor counted,
// unreadable entries are skipped, a missing folder is empty.
std::uintmax_t folder_size(const std::filesystem::path& root, unsigned workers);

// The size text of "{app_dir}/logs/{session}". A session name that is not one plain folder
// name (empty, ".", "..", or holding a separator) reaches no folder and counts as empty.
std::string get_logs_size(const std::filesystem::path& app_directory, std::string_view session);

// The menu item: announces the size of this session's folder.
void AnnounceLogsSize(CommandHost& host);

}  // namespace quorinth
