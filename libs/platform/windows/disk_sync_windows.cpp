#include <windows.h>

#include "core/app/utf8_path.h"
#include "core/storage/disk_sync.h"

namespace quorinth {

bool sync_file_to_disk(const std::filesystem::path& file, std::string& error) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "cannot open " + path_to_utf8(file) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const bool synced = FlushFileBuffers(handle) != 0;
  if (!synced) {
    error =
        "cannot flush " + path_to_utf8(file) + " (error " + std::to_string(GetLastError()) + ")";
  }
  CloseHandle(handle);
  return synced;
}

// NTFS journals its folder entries itself; there is no folder handle to flush.
void sync_folder_to_disk(const std::filesystem::path&) {}

}  // namespace quorinth
