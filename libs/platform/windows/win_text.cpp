/*
 * Converts between UTF-8 and UTF-16 in two passes, one to learn the length and one to fill a
 * string of that size. The error descriptions share one lookup of the system's message, which
 * arrives as UTF-16 and goes through narrow.
 */
#include "platform/windows/win_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace quorinth::platform::windows {
namespace {

std::string system_text(DWORD code) {
  // Windows allocates the buffer and it must go back through LocalFree; the pointer stays null
  // when the code has no message.
  wchar_t* message = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = message ? narrow(message) : std::string();
  if (message) LocalFree(message);
  // System messages end in a line break, which would split the log line or announcement they are
  // put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::wstring widen(std::string_view text) {
  // A length of zero makes the conversion call fail, so empty text is answered here.
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string describe_hresult(long hr) {
  char code[16];
  // The cast shows the bits of a negative result: -2147221164 prints as 0x80040154.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  const std::string text = system_text(static_cast<DWORD>(hr));
  return text.empty() ? std::string(code) : std::string(code) + " " + text;
}

std::string describe_error(unsigned long code) {
  const std::string text = system_text(code);
  return text.empty() ? "error " + std::to_string(code)
                      : "error " + std::to_string(code) + " " + text;
}

}  // namespace quorinth::platform::windows
