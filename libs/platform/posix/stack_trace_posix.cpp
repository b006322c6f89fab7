#include <execinfo.h>

#include <cstdlib>
#include <string>

#include "platform/stack_trace.h"

namespace quorinth::platform {

std::string capture_stack_trace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, count);
  if (names == nullptr) return {};
  std::string out;
  // The first frames are this function and the hook that asked for it.
  for (int i = 2; i < count; ++i) {
    out += "  ";
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

}  // namespace quorinth::platform
