#include <pthread.h>

#include "core/app/thread_name.h"

namespace quorinth {

void name_this_thread(const char* name) { pthread_setname_np(name); }

// A thread can name only itself here.
void name_started_thread(std::thread&, const char*) {}

}  // namespace quorinth
