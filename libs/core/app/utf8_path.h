#pragma once
// Paths from text and text from paths, both as UTF-8. The client's texts (session names,
// server text, settings) are UTF-8, but a std::filesystem::path made from a std::string, or
// read back with string(), uses the system's narrow encoding: on Windows the ANSI code page,
// which turns "Café" into "CafÃ©" and cannot hold most names at all. Every path built from a
// name or a text goes through path_from_utf8, and every path shown, spoken, logged, compared
// with a text or handed to another program goes through path_to_utf8.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorinth {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace quorinth
