#include <pthread.h>

#include <string>

#include "core/app/thread_name.h"

namespace quorinth {

namespace {

// The kernel refuses names past 15 bytes outright rather than cutting them.
std::string cut(const char* name) { return std::string(name).substr(0, 15); }

}  // namespace

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), cut(name).c_str()); }

void name_started_thread(std::thread& thread, const char* name) {
  pthread_setname_np(thread.native_handle(), cut(name).c_str());
}

}  // namespace quorinth
