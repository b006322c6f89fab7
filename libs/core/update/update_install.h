#pragma once
// What happens to an unpacked update: new sounds merged into place, or the new program found
// and handed to a finishing script that replaces the client once it has exited.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// The first entry named "sounds" in `tree` (depth first, names in order), if it is a folder.
std::optional<std::filesystem::path> find_sounds_folder(const std::filesystem::path& tree);

// Copies every entry of `from` into `to`: folders merged, files overwritten with their times,
// nothing in `to` deleted. Files are written anew with the user's default permissions, so a
// file left read-only by an earlier update is still replaced. Answers the files written in
// `to`. Throws std::filesystem::filesystem_error, or UpdateError once `stop` turns true
// (checked per file).
std::vector<std::filesystem::path> merge_folder(const std::filesystem::path& from,
                                                const std::filesystem::path& to,
                                                const std::atomic<bool>* stop = nullptr);

enum class UpdateSourceKind { windows, macos, linux_elf };

struct UpdateSource {
  UpdateSourceKind kind;
  std::filesystem::path path;  // the folder holding the program, or the .app bundle
};

// Windows: the folder of "Quorinth.exe", else of any ".exe"; macOS: "Quorinth.app", else any
// ".app"; Linux: the folder of an executable ELF file "quorinth". The running system's own
// kind of source is preferred when `platform_kind` names Linux, since no other kind runs there.
std::optional<UpdateSource> find_update_source(const std::filesystem::path& tree,
                                               std::string_view platform_kind);

enum class ScriptSystem { windows, macos, linux_ };
ScriptSystem script_system_for(std::string_view platform_kind);
bool source_runs_on(UpdateSourceKind source, ScriptSystem system);

// The finishing scripts' texts (UTF-8). `src` the new program (folder or bundle), `app_dir`
// the application directory, `tmp` the working folder.
std::string windows_finishing_script(const std::string& src, const std::string& app_dir,
                                     const std::string& tmp);
std::string macos_finishing_script(const std::string& src, const std::string& app_dir,
                                   const std::string& tmp);
std::string linux_finishing_script(const std::string& src, const std::string& app_dir,
                                   const std::string& tmp);

// The file the Windows script host reads: it takes UTF-16 with a byte order mark, and would
// read UTF-8 in the local code page, breaking any path with a non-ASCII letter.
std::string utf16le_with_bom(std::string_view utf8);

// Single-quoted for bash: nothing inside is interpreted.
std::string shell_quote(std::string_view text);

// Writes the script for `system` into `app_dir`; its path. Throws on failure.
std::filesystem::path write_finishing_script(ScriptSystem system, const UpdateSource& source,
                                             const std::filesystem::path& app_dir,
                                             const std::filesystem::path& tmp);

}  // namespace quorinth
