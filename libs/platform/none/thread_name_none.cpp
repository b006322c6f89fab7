/*
 * Accepts thread names and ignores them, leaving threads as they are.
 */
#include "core/app/thread_name.h"

namespace quorinth {

void name_this_thread(const char*) {}

void name_started_thread(std::thread&, const char*) {}

}  // namespace quorinth
