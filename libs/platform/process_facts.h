#pragma once
// Facts about the running program that only the operating system knows.

#include <string>

#include "core/app/app_paths.h"

namespace quorinth::platform {

// The executable's resolved path and the system and machine names.
ProcessFacts read_process_facts();

}  // namespace quorinth::platform
