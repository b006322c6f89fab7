#pragma once
// What decides where an installed client keeps the player's files: whether the program's own
// folder can be written, and the per-user data folder the environment names. Read once at
// start; nothing else of the environment is read.

#include <filesystem>

#include "core/app/app_layout.h"

namespace quorinth::platform {

LayoutFacts read_layout_facts(const std::filesystem::path& executable);

}  // namespace quorinth::platform
