#pragma once
// Small facts and calls whose form differs per system, for code that is otherwise the same
// everywhere. Supplied by the system layer (libs/platform).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorinth {

// The local calendar time of a moment; safe to call from any thread.
std::tm local_time(std::time_t moment);

// This process's id, as the system's process listings show it.
long current_process_id();

// The size of a memory page, for figures the system counts in pages.
std::uint64_t memory_page_size();

// How lines end in the text files the player reads with other programs (the session logs).
std::string_view text_file_line_end();

// The characters that let a single name reach outside its folder: the separators, and where
// the system has them, drive and stream marks.
std::string_view characters_leaving_folder();

// The home folder from the user database, without reading the environment; nothing where the
// system has no such database.
std::optional<std::filesystem::path> user_home_folder();

}  // namespace quorinth
