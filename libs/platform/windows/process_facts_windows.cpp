#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/process_facts.h"

namespace quorinth::platform {

ProcessFacts read_process_facts() {
  ProcessFacts facts;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      facts.executable = std::filesystem::path(path);
      break;
    }
    path.resize(path.size() * 2);
  }
  if (facts.executable.empty()) {
    std::error_code error;
    facts.executable = std::filesystem::current_path(error) / "Quorinth.exe";
  }
  facts.system_name = "Windows";
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      facts.machine = "AMD64";
      break;
    case PROCESSOR_ARCHITECTURE_ARM64:
      facts.machine = "ARM64";
      break;
    case PROCESSOR_ARCHITECTURE_INTEL:
      facts.machine = "x86";
      break;
    default:
      facts.machine = "unknown";
  }
  return facts;
}

}  // namespace quorinth::platform
