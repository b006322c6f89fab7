// Thread descriptions arrived with Windows 10 1607; looked up at run time so that an older
// system simply keeps its threads unnamed.
#include <pthread.h>
#include <windows.h>

#include "core/app/thread_name.h"
#include "platform/windows/win_text.h"

namespace quorinth {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetDescription set_description() {
  static const SetDescription function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "SetThreadDescription")))
                             : nullptr;
  }();
  return function;
}

void describe(HANDLE thread, const char* name) {
  if (SetDescription function = set_description()) {
    function(thread, platform::windows::widen(name).c_str());
  }
}

}  // namespace

void name_this_thread(const char* name) { describe(GetCurrentThread(), name); }

void name_started_thread(std::thread& thread, const char* name) {
  // The posix thread model's threads wrap a Windows thread, whose handle takes the name.
  describe(pthread_gethandle(thread.native_handle()), name);
}

}  // namespace quorinth
