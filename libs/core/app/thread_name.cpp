/*
 * Names the calling thread through pthreads on macOS and Linux, and does nothing elsewhere.
 */
#include "core/app/thread_name.h"

#include <string>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace quorinth {

void name_this_thread(const char* name) {
#if defined(__APPLE__)
  pthread_setname_np(name);
#elif defined(__linux__)
  // Linux rejects a longer name outright instead of shortening it.
  const std::string cut = std::string(name).substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
#else
  (void)name;
#endif
}

}  // namespace quorinth
