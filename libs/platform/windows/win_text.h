#pragma once
// UTF-8 and UTF-16 at the edge of the Windows API, and readable texts for its error codes.

#include <string>
#include <string_view>

namespace quorinth::platform::windows {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
// "0x80040154 Class not registered"; the code alone where the system has no text for it.
std::string describe_hresult(long hr);
std::string describe_error(unsigned long code);

}  // namespace quorinth::platform::windows
