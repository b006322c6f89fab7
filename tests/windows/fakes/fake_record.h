#pragma once
// What every fake screen reader shares: it finds its folder in QUORINTH_FAKE_READER_DIR,
// appends each call it receives to "calls.txt" there as one line of '|'-separated fields, and
// reads its switches as flag files in the same folder.

#include <windows.h>

#include <string>

namespace fake_reader {

inline std::wstring folder() {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return buffer;
}

inline bool flag(const wchar_t* name) {
  const std::wstring dir = folder();
  if (dir.empty()) return false;
  return GetFileAttributesW((dir + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void record(const std::wstring& line, const wchar_t* file_name = L"calls.txt") {
  const std::wstring dir = folder();
  if (dir.empty()) return;
  const std::wstring text = line + L"\n";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  const HANDLE file = CreateFileW((dir + L"\\" + file_name).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace fake_reader
