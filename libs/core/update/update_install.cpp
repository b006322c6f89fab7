#include "core/update/update_install.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/app/utf8_path.h"
#include "core/text/utf8.h"
#include "core/update/update_download.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string name_of(const fs::path& path) { return path_to_utf8(path.filename()); }

// Depth first, entries of each folder sorted by name, so "first" means the same everywhere.
void walk(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& visit) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    if (visit(entry)) return;
    if (entry.is_directory() && !entry.is_symlink()) {
      bool stop = false;
      walk(entry.path(), [&](const fs::directory_entry& inner) {
        stop = visit(inner);
        return stop;
      });
      if (stop) return;
    }
  }
}

std::optional<fs::path> first(const fs::path& tree,
                              const std::function<bool(const fs::directory_entry&)>& match) {
  std::optional<fs::path> found;
  walk(tree, [&](const fs::directory_entry& entry) {
    if (match(entry)) found = entry.path();
    return found.has_value();
  });
  return found;
}

bool is_executable_elf(const fs::directory_entry& entry) {
  if (!entry.is_regular_file() || entry.is_symlink()) return false;
  const auto perms = entry.status().permissions();
  if ((perms & fs::perms::owner_exec) == fs::perms::none) return false;
  std::ifstream in(entry.path(), std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string vbs(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view end) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += end;
  }
  return out;
}

// Writes `to` anew from `from`'s bytes: a new file takes the user's default permissions, and an
// old one that was read-only is no obstacle (its folder is what must be writable).
void replace_file(const fs::path& from, const fs::path& to) {
  const auto status = fs::symlink_status(to);
  if (fs::exists(status) && !fs::is_directory(status)) {
    // Windows refuses to delete a read-only file. A link is removed as it is, its target
    // untouched.
    if (!fs::is_symlink(status)) {
      std::error_code ec;
      fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove(to);
  }
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error("cannot read file", from, std::make_error_code(std::errc::io_error));
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw fs::filesystem_error("cannot write file", to,
                               std::make_error_code(std::errc::permission_denied));
  }
  std::vector<char> piece(65536);
  while (in && out) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.write(piece.data(), in.gcount());
  }
  out.close();
  if (!out || in.bad()) {
    throw fs::filesystem_error("cannot copy file", from, to,
                               std::make_error_code(std::errc::io_error));
  }
}

}  // namespace

std::optional<fs::path> find_sounds_folder(const fs::path& tree) {
  auto found = first(tree, [](const fs::directory_entry& e) { return name_of(e.path()) == "sounds"; });
  if (found && fs::is_directory(fs::symlink_status(*found))) return found;
  return std::nullopt;
}

std::vector<fs::path> merge_folder(const fs::path& from, const fs::path& to,
                                   const std::atomic<bool>* stop) {
  std::vector<fs::path> written;
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (stop != nullptr && stop->load()) throw UpdateError("update stopped");
    const fs::path target = to / entry.path().filename();
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      auto inner = merge_folder(entry.path(), target, stop);
      written.insert(written.end(), inner.begin(), inner.end());
      continue;
    }
    replace_file(entry.path(), target);
    fs::last_write_time(target, entry.last_write_time());
    written.push_back(target);
  }
  return written;
}

std::optional<UpdateSource> find_update_source(const fs::path& tree,
                                               std::string_view platform_kind) {
  const auto linux_source = [&]() -> std::optional<UpdateSource> {
    if (auto f = first(tree, [](const fs::directory_entry& e) {
          return name_of(e.path()) == "quorinth" && is_executable_elf(e);
        })) {
      return UpdateSource{UpdateSourceKind::linux_elf, f->parent_path()};
    }
    return std::nullopt;
  };
  const bool on_linux = script_system_for(platform_kind) == ScriptSystem::linux_;
  if (on_linux) {
    if (auto s = linux_source()) return s;
  }
  const auto file_named = [](auto test) {
    return [test](const fs::directory_entry& e) { return e.is_regular_file() && test(e); };
  };
  const auto folder_named = [](auto test) {
    return [test](const fs::directory_entry& e) { return e.is_directory() && test(e); };
  };
  if (auto f = first(tree, file_named([](const auto& e) {
        return lower(name_of(e.path())) == "quorinth.exe";
      }))) {
    return UpdateSource{UpdateSourceKind::windows, f->parent_path()};
  }
  if (auto f = first(tree, file_named([](const auto& e) {
        return lower(name_of(e.path())).ends_with(".exe");
      }))) {
    return UpdateSource{UpdateSourceKind::windows, f->parent_path()};
  }
  if (auto f = first(tree, folder_named([](const auto& e) {
        return name_of(e.path()) == "Quorinth.app";
      }))) {
    return UpdateSource{UpdateSourceKind::macos, *f};
  }
  if (auto f = first(tree, folder_named([](const auto& e) {
        return lower(name_of(e.path())).ends_with(".app");
      }))) {
    return UpdateSource{UpdateSourceKind::macos, *f};
  }
  if (!on_linux) return linux_source();
  return std::nullopt;
}

ScriptSystem script_system_for(std::string_view platform_kind) {
  if (platform_kind.find("windows") != std::string_view::npos) return ScriptSystem::windows;
  if (platform_kind.find("mac") != std::string_view::npos) return ScriptSystem::macos;
  return ScriptSystem::linux_;
}

bool source_runs_on(UpdateSourceKind source, ScriptSystem system) {
  switch (system) {
    case ScriptSystem::windows: return source == UpdateSourceKind::windows;
    case ScriptSystem::macos: return source == UpdateSourceKind::macos;
    case ScriptSystem::linux_: return source == UpdateSourceKind::linux_elf;
  }
  return false;
}

std::string windows_finishing_script(const std::string& src, const std::string& app_dir,
                                     const std::string& tmp) {
  return join_lines(
      {
          R"(Set shell = CreateObject("WScript.Shell"))",
          "WScript.Sleep 3000",
          R"(shell.Run "robocopy "")" + vbs(src) + R"("" "")" + vbs(app_dir) +
              R"("" /E /IS /IT /MT:8 /R:3 /W:2", 0, True)",
          R"(shell.Run """Quorinth.exe""", 1, False)",
          R"(shell.Run "cmd /c rd /s /q "")" + vbs(tmp) + R"(""", 0, True)",
          R"(Set fso = CreateObject("Scripting.FileSystemObject"))",
          "fso.DeleteFile(WScript.ScriptFullName)",
      },
      "\r\n");
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string macos_finishing_script(const std::string& src, const std::string& app_dir,
                                   const std::string& tmp) {
  const std::string bundle = name_of(path_from_utf8(src));
  std::string dst = app_dir;
  if (!dst.empty() && dst.back() != '/') dst += '/';
  dst += bundle;
  const std::string d = shell_quote(dst);
  return join_lines({"#!/bin/bash", "sleep 3", "rm -rf " + d, "ditto " + shell_quote(src) + " " + d,
                     "xattr -dr com.apple.quarantine " + d + " 2>/dev/null || true", "open " + d,
                     "rm -rf " + shell_quote(tmp), R"(rm -- "$0")"},
                    "\n");
}

std::string linux_finishing_script(const std::string& src, const std::string& app_dir,
                                   const std::string& tmp) {
  std::string dst = app_dir;
  if (!dst.empty() && dst.back() != '/') dst += '/';
  const std::string d = shell_quote(dst);
  return join_lines({"#!/bin/bash", "sleep 3", "cp -a --remove-destination -- " + shell_quote(src + "/.") + " " + d,
                     "cd " + d + " && ./quorinth &", "rm -rf " + shell_quote(tmp),
                     R"(rm -- "$0")"},
                    "\n");
}

std::string utf16le_with_bom(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  const auto put = [&out](unsigned unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  };
  for (char32_t cp : decode_utf8(utf8)) {
    if (cp >= 0x10000) {
      const unsigned v = static_cast<unsigned>(cp) - 0x10000;
      put(0xD800 + (v >> 10));
      put(0xDC00 + (v & 0x3FF));
    } else {
      put(static_cast<unsigned>(cp));
    }
  }
  return out;
}

fs::path write_finishing_script(ScriptSystem system, const UpdateSource& source,
                                const fs::path& app_dir, const fs::path& tmp) {
  const std::string src = path_to_utf8(source.path);
  const std::string dst = path_to_utf8(app_dir);
  const std::string temp = path_to_utf8(tmp);
  fs::path path;
  std::string bytes;
  switch (system) {
    case ScriptSystem::windows:
      path = app_dir / "finish_update.vbs";
      bytes = utf16le_with_bom(windows_finishing_script(src, dst, temp));
      break;
    case ScriptSystem::macos:
      path = app_dir / "finish_update.sh";
      bytes = macos_finishing_script(src, dst, temp);
      break;
    case ScriptSystem::linux_:
      path = app_dir / "finish_update.sh";
      bytes = linux_finishing_script(src, dst, temp);
      break;
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  if (system != ScriptSystem::windows) {
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
  }
  return path;
}

}  // namespace quorinth
