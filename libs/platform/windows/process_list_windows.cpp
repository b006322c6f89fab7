#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "core/app/app_paths.h"
#include "platform/process_list.h"
#include "platform/windows/win_text.h"

namespace fs = std::filesystem;

namespace quorinth::platform {
using windows::narrow;

std::vector<RunningProcess> list_processes() {
  std::vector<RunningProcess> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    RunningProcess process;
    process.id = static_cast<long>(entry.th32ProcessID);
    process.name = narrow(entry.szExeFile);
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (handle != nullptr) {
      wchar_t path[32768];
      DWORD size = static_cast<DWORD>(std::size(path));
      if (QueryFullProcessImageNameW(handle, 0, path, &size)) process.executable = fs::path(path);
      CloseHandle(handle);
    }
    out.push_back(std::move(process));
  }
  CloseHandle(snapshot);
  return out;
}

std::vector<RunningProcess> find_processes(const std::string& name, bool same_directory_only) {
  return filter_processes(list_processes(), name, same_directory_only, app_dir(),
                          PathCase::insensitive);
}

bool start_finishing_script(const fs::path& script) {
  std::wstring command = L"wscript.exe \"" + script.wstring() + L"\"";
  const std::wstring folder = app_dir().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                      folder.c_str(), &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace quorinth::platform
