// The system facts come from the proc file system, whose reader lives in core so that tests can
// hand it a tree of their own.

#include "core/commands/system_info.h"

namespace quorinth {

std::unique_ptr<SystemInfo> make_system_info() { return make_proc_system_info("/proc"); }

}  // namespace quorinth
