#include "platform/windows/process_finder_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <system_error>

namespace quorinth::platform::windows {

bool process_exists(std::wstring_view exe_name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{snapshot};

  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot, &entry)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NO_MORE_FILES) return false;
    throw std::system_error(static_cast<int>(error), std::system_category(), "Process32FirstW");
  }
  const std::wstring wanted(exe_name);
  do {
    if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), static_cast<int>(wanted.size()),
                             TRUE) == CSTR_EQUAL) {
      return true;
    }
  } while (Process32NextW(snapshot, &entry));
  return false;
}

}  // namespace quorinth::platform::windows
