#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/app/system_basics.h"

namespace quorinth {

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

long current_process_id() { return static_cast<long>(_getpid()); }

// Only the /proc reader counts in pages, and it does not run here.
std::uint64_t memory_page_size() { return 4096; }

// Notepad before Windows 10 1809 showed a log with bare line feeds as one long line.
std::string_view text_file_line_end() { return "\r\n"; }

// "C:x" names a file on another drive and "x:y" a stream of the file "x".
std::string_view characters_leaving_folder() { return "/\\:"; }

// The shortcut goes to the known Desktop folder instead, through the shell.
std::optional<std::filesystem::path> user_home_folder() { return std::nullopt; }

// The C runtime's fopen knows no exclusive mode ("x") and takes a narrow name in the ANSI code
// page; the system's own call does both.
NewFile write_new_file(const std::filesystem::path& file, std::string_view bytes) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::exists
                                                                       : NewFile::failed;
  }
  bool written = true;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &put, nullptr) || put == 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(put);
  }
  const bool closed = CloseHandle(handle) != 0;
  return written && closed ? NewFile::written : NewFile::failed;
}

// The runtime opens files without handing them on to child processes.
struct ReadOnlyFile::Handle {
  std::ifstream in;
};

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& file)
    : handle_(std::make_unique<Handle>()) {
  handle_->in.open(file, std::ios::binary);
  if (!handle_->in) throw std::system_error(std::make_error_code(std::errc::io_error));
}

ReadOnlyFile::~ReadOnlyFile() = default;

std::size_t ReadOnlyFile::read_some(char* into, std::size_t room) {
  handle_->in.read(into, static_cast<std::streamsize>(room));
  if (handle_->in.bad()) throw std::system_error(std::make_error_code(std::errc::io_error));
  return static_cast<std::size_t>(handle_->in.gcount());
}

}  // namespace quorinth
