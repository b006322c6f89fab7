#pragma once
// A desktop shortcut that starts the client from its application directory. The file's form
// depends on the system: a ".desktop" entry, a ".command" script on macOS, a ".lnk" on Windows.
// Runs on the interface thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/system_basics.h"  // user_home_folder
#include "core/commands/command_host.h"

namespace quorinth {

struct ShortcutRequest {
  std::string title;  // the frame's title; names the shortcut
  std::filesystem::path executable;
  std::filesystem::path app_directory;  // the working directory
  std::filesystem::path home;           // the user's home folder (not used on Windows)
};

// The title without \ / : * ? " < > | and control characters, trimmed; "Application
// Shortcut" when nothing is left.
std::string shortcut_name(std::string_view title);

// File texts. Every path is quoted so that no character in it can change what is run.
std::string desktop_entry_text(std::string_view name, const std::filesystem::path& executable,
                               const std::filesystem::path& app_directory);
std::string command_script_text(const std::filesystem::path& executable,
                                const std::filesystem::path& app_directory);

// Creates the shortcut for the platform kind and answers the announcement:
// "✅ Shortcut created: {path}" or "Failed to create shortcut: {error}" (on Windows, a missing
// scripting facility is named instead).
std::string create_desktop_shortcut(std::string_view platform_kind, const ShortcutRequest& request);

// The Windows form; only the Windows build can make one.
std::string create_windows_shortcut(std::string_view name, const ShortcutRequest& request);

// The menu item for the running client.
void CreateDesktopShortcut(CommandHost& host, std::string_view frame_title);

}  // namespace quorinth
