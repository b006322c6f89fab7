#pragma once
// The read-me, command list and change log in the "Docs" folder the running program ships with,
// opened with the platform's default application.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_layout.h"

namespace quorinth {

// Beside the executable itself: inside a macOS bundle that is the bundle's executable folder,
// not the application directory.
std::filesystem::path docs_folder(const std::filesystem::path& executable_path);

// The Docs folder of the running program's layout: as above for a portable copy; a system
// install keeps it with its other shipped files (/usr/share/quorinth/Docs), not beside /usr/bin.
std::filesystem::path docs_folder(const AppLayout& layout,
                                  const std::filesystem::path& executable_path);

// "{file_name} file doesn't exist: {path}" when there is no such file, else nothing.
std::optional<std::string> missing_doc_message(std::string_view file_name,
                                               const std::filesystem::path& path);

// The opener's argv, the path as one argument (UTF-8). On Windows the path alone: started with
// launch_detached, a lone file that is no program opens through the shell's open action.
std::vector<std::string> open_command_for(std::string_view platform_kind,
                                          const std::filesystem::path& path);

// The argv that shows a local page in the default web browser: the opener with the page's file
// URL, or on Windows the page's path alone, which the shell's open action hands to the browser
// registered for it (its own file URLs read non-ASCII escapes in the ANSI code page).
std::vector<std::string> browser_command_for(std::string_view platform_kind,
                                             const std::filesystem::path& page);

// Opens a file in this platform's default application, or a page in the default web browser;
// false when the opener could not be started.
bool open_in_default_app(const std::filesystem::path& file);
bool open_in_browser(const std::filesystem::path& page);

// Opens `real_file` from the docs folder through `launch` and answers "", or answers the
// missing-file message and opens nothing. `launch` gets the opener's argv; on Windows it gets
// the path alone, for the shell's open action. A failing opener is not reported.
std::string view_docs(std::string_view file_name, std::string_view real_file,
                      const std::function<void(const std::vector<std::string>&)>& launch);

}  // namespace quorinth
