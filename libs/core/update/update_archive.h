#pragma once
// Unpacking the update archive with libzip. The archive comes from the network, so every
// member is kept inside the target folder, links are refused, and the unpacked total is
// bounded so a small archive cannot fill the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/archive_member_path.h"

namespace quorinth {

// min(4 GiB, 200 × the archive's size).
std::uint64_t unpacked_size_limit(std::uint64_t archive_size);

// Unpacks every member of `archive` under `target`, with the members' times and permission
// bits. Throws UpdateError on a corrupt archive, a link member, a member that would land
// outside `target`, or more than `limit` bytes unpacked (default: unpacked_size_limit).
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                    std::optional<std::uint64_t> limit = std::nullopt);

}  // namespace quorinth
