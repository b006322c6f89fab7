#pragma once
// The sound offset manager: the player makes single sounds louder or softer than the rest by
// keeping "offsets.json", and picks the sound from the folders under the sounds folder. The
// dialogs are behind an interface so the flow runs the same with windows and in tests.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorinth {

// The names of the folders directly inside `relative_path` under the application directory, in
// the order the file system lists them; empty when it is missing or no folder. Parts of the
// path are matched without regard to letter case where the exact name is absent.
std::vector<std::string> get_folders(const std::filesystem::path& app_directory,
                                     const std::filesystem::path& relative_path);
// The names, without their last extension, of the files directly inside it, in listing order.
std::vector<std::string> get_files(const std::filesystem::path& app_directory,
                                   const std::filesystem::path& relative_path);

class OffsetEditorDialogs {
 public:
  virtual ~OffsetEditorDialogs() = default;
  // A single-choice dialog; the chosen index, nothing on Cancel.
  virtual std::optional<std::size_t> single_choice(const std::string& message,
                                                   const std::string& title,
                                                   const std::vector<std::string>& choices) = 0;
  // A text entry dialog; nothing on Cancel.
  virtual std::optional<std::string> text_entry(const std::string& message,
                                                const std::string& title) = 0;
  virtual void message_box(const std::string& message, const std::string& title,
                           bool is_error) = 0;
  // The type-to-choose menu with its default prompt; nothing when cancelled.
  virtual std::optional<std::string> choose(const std::vector<std::string>& options) = 0;
  // Spoken only.
  virtual void speak(const std::string& text) = 0;
};

// Runs the manager until the player leaves it. Throws when "offsets.json" cannot be written.
void sound_offset(const std::filesystem::path& app_directory, OffsetEditorDialogs& dialogs);

}  // namespace quorinth
