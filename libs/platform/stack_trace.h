#pragma once

#include <string>

namespace quorinth::platform {

// The calling thread's stack, one frame a line; empty where the system cannot tell.
std::string capture_stack_trace();

}  // namespace quorinth::platform
