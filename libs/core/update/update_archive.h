#pragma once
// Unpacking the update archive with libzip. The archive comes from the network, so every
// member is kept inside the target folder, links are refused, and the unpacked total is
// bounded so a small archive cannot fill the disk.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/archive_member_path.h"

namespace quorinth {

// min(4 GiB, 200 × the archive's size).
std::uint64_t unpacked_size_limit(std::uint64_t archive_size);

// Whether a member is the program itself, by its place: a file named "quorinth" (any letter
// case) or one in a bundle's "Contents/MacOS" folder. Archives made on Windows carry no Unix
// modes, and such a file must still run.
bool is_program_member(std::string_view relative_path);

// Unpacks every member of `archive` under `target`, with the members' times. Members are
// written with the user's default permissions, whatever the archive says: a read-only member
// would make every later update fail to overwrite it. The program file (is_program_member, or a
// member the archive marks executable) is made executable for those who may read it. Throws
// UpdateError on a corrupt archive, a link member, a member that would land outside `target`,
// more than `limit` bytes unpacked (default: unpacked_size_limit), or once `stop` turns true
// (checked between pieces).
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                    std::optional<std::uint64_t> limit = std::nullopt,
                    const std::atomic<bool>* stop = nullptr);

// Gives a written file the execute bits that match its read bits.
void make_executable(const std::filesystem::path& file);

}  // namespace quorinth
