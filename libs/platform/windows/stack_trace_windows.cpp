#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/stack_trace.h"

namespace quorinth::platform {

// Return addresses with the module each falls in, as offsets: a release build carries no
// symbols, and the offsets resolve against the matching build's map file.
std::string capture_stack_trace() {
  void* frames[64];
  // The first frames are this function and the hook that asked for it.
  const USHORT count = CaptureStackBackTrace(2, 64, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &module)) {
      char full[MAX_PATH] = {};
      if (GetModuleFileNameA(module, full, MAX_PATH) > 0) {
        const char* base = full;
        for (const char* p = full; *p; ++p) {
          if (*p == '\\' || *p == '/') base = p + 1;
        }
        std::snprintf(name, sizeof name, "%s", base);
      }
    }
    char line[MAX_PATH + 64];
    const auto offset = reinterpret_cast<const char*>(frames[i]) -
                        reinterpret_cast<const char*>(module);
    std::snprintf(line, sizeof line, "  %s+0x%llx\n", name,
                  static_cast<unsigned long long>(module ? offset : 0));
    out += line;
  }
  return out;
}

}  // namespace quorinth::platform
