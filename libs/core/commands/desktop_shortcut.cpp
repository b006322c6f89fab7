#include "core/commands/desktop_shortcut.h"

#include <fstream>
#include <system_error>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/text/unicode_space.h"

namespace quorinth {
namespace fs = std::filesystem;
namespace {

// Desktop entry values: backslash and the control characters a line cannot hold.
std::string entry_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One quoted argument of an Exec line: first the quoting rule, then field codes, then the
// value escapes, as the entry format defines them.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entry_string(quoted);
}

// Inside double quotes a shell still expands $, ` and \; escaping them keeps the path inert.
std::string shell_double_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Written beside the target and renamed over it, so a half-written file never stands on the
// desktop and an existing link at that name is replaced, not followed.
void write_executable_file(const fs::path& path, const std::string& text) {
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw fs::filesystem_error("cannot write", temp,
                                 std::make_error_code(std::errc::permission_denied));
    }
    out << text;
    out.close();
    if (!out) {
      throw fs::filesystem_error("cannot write", temp, std::make_error_code(std::errc::io_error));
    }
  }
  try {
    fs::permissions(temp, fs::perms(0755));
    fs::rename(temp, path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

std::string create_file_shortcut(const fs::path& path, const std::string& text) {
  try {
    write_executable_file(path, text);
    return "✅ Shortcut created: " + path.string();
  } catch (const std::exception& e) {
    return "Failed to create shortcut: " + std::string(e.what());
  }
}

}  // namespace

std::string shortcut_name(std::string_view title) {
  std::string kept;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) continue;
    if (u < 0x20 || u == 0x7F) continue;
    kept += c;
  }
  std::string name(trim_ascii(kept));
  return name.empty() ? "Application Shortcut" : name;
}

std::string desktop_entry_text(std::string_view name, const fs::path& executable,
                               const fs::path& app_directory) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entry_string(name) +
         "\n"
         "Exec=" +
         exec_argument(executable.string()) +
         "\n"
         "Path=" +
         entry_string(app_directory.string()) +
         "\n"
         "Terminal=false\n";
}

std::string command_script_text(const fs::path& executable, const fs::path& app_directory) {
  return "#!/bin/bash\n"
         "cd " +
         shell_double_quoted(app_directory.string()) + "\n" +
         shell_double_quoted(executable.string()) + "\n";
}

std::string create_desktop_shortcut(std::string_view platform_kind,
                                    const ShortcutRequest& request) {
  const auto name = shortcut_name(request.title);
  if (platform_kind.find("windows") != std::string_view::npos) {
    return create_windows_shortcut(name, request);
  }
  const fs::path desktop = request.home / "Desktop";
  if (platform_kind.find("mac") != std::string_view::npos) {
    return create_file_shortcut(desktop / (name + ".command"),
                                command_script_text(request.executable, request.app_directory));
  }
  return create_file_shortcut(desktop / (name + ".desktop"),
                              desktop_entry_text(name, request.executable, request.app_directory));
}

void CreateDesktopShortcut(CommandHost& host, std::string_view frame_title) {
  const auto kind = get_platform_kind();
  ShortcutRequest request;
  request.title = std::string(frame_title);
  request.executable = process_facts().executable;
  request.app_directory = app_dir();
  if (kind.find("windows") == std::string::npos) {
    const auto home = user_home_folder();
    if (!home) {
      host.announce_to_screen_reader("Failed to create shortcut: no home folder is known", 1);
      return;
    }
    request.home = *home;
  }
  host.announce_to_screen_reader(create_desktop_shortcut(kind, request), 1);
}

}  // namespace quorinth
