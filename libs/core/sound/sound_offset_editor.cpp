#include "core/sound/sound_offset_editor.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "core/app/utf8_path.h"
#include "core/sound/sound_paths.h"
#include "core/storage/json_file.h"
#include "core/text/text_lines.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

constexpr const char* OFFSETS_FILE = "offsets.json";
constexpr const char* SOUNDS_FOLDER = "Sounds";

template <class Keep>
std::vector<std::string> list_entries(const fs::path& app_directory, const fs::path& relative,
                                      Keep keep) {
  const auto folder = resolve_ignoring_case(app_directory, relative);
  std::vector<std::string> names;
  std::error_code error;
  if (!folder || !fs::is_directory(*folder, error)) return names;
  for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    if (auto name = keep(*it)) names.push_back(std::move(*name));
  }
  return names;
}

nlohmann::ordered_json read_table(const fs::path& file) {
  JsonObjectRead read = read_json_object(file);
  return read.status == JsonObjectRead::Status::ok ? std::move(read.object)
                                                   : nlohmann::ordered_json::object();
}

void write_table(const fs::path& file, const nlohmann::ordered_json& table) {
  std::string error;
  if (!write_json_atomically(file, table, error)) {
    throw std::runtime_error("Unable to write " + path_to_utf8(file) + ": " + error);
  }
}

// A whole number after trimming, with an optional sign; nothing for anything else.
std::optional<long long> whole_number(const std::string& text) {
  const std::string trimmed(strip_space(text));
  static const std::regex pattern("[+-]?[0-9]+");
  if (!std::regex_match(trimmed, pattern)) return std::nullopt;
  try {
    return std::stoll(trimmed);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

enum class Next { menu, leave };

Next add_offset(const fs::path& file, nlohmann::ordered_json& table,
                const fs::path& app_directory, OffsetEditorDialogs& dialogs) {
  const auto folder = dialogs.choose(get_folders(app_directory, SOUNDS_FOLDER));
  if (!folder) {
    dialogs.speak("Invalid selection.");
    return Next::leave;
  }
  const auto name =
      dialogs.choose(get_files(app_directory, fs::path(SOUNDS_FOLDER) / path_from_utf8(*folder)));
  if (!name) {
    dialogs.speak("Invalid selection.");
    return Next::leave;
  }
  const auto text = dialogs.text_entry("Enter offset (integer):", "Add Offset");
  if (!text) return Next::menu;
  const auto value = whole_number(*text);
  if (!value) {
    dialogs.message_box("Invalid number.", "Error", true);
    return Next::menu;
  }
  // An earlier offset of the name is replaced where it stands.
  table[*name] = *value;
  write_table(file, table);
  dialogs.message_box("Added '" + *name + "' with offset " + std::to_string(*value) + ".",
                      "Success", false);
  return Next::menu;
}

void remove_offset(const fs::path& file, nlohmann::ordered_json& table,
                   OffsetEditorDialogs& dialogs) {
  if (table.empty()) {
    dialogs.message_box("No offsets to remove.", "Info", false);
    return;
  }
  std::vector<std::string> keys;
  std::vector<std::string> lines;
  for (const auto& [key, value] : table.items()) {
    keys.push_back(key);
    lines.push_back(key + " (" + value.dump() + ")");
  }
  const auto chosen = dialogs.single_choice("Select an offset to remove:", "Remove Offset", lines);
  if (!chosen || *chosen >= keys.size()) return;
  table.erase(keys[*chosen]);
  write_table(file, table);
  dialogs.message_box("Removed '" + keys[*chosen] + "'.", "Removed", false);
}

void list_offsets(const nlohmann::ordered_json& table, OffsetEditorDialogs& dialogs) {
  if (table.empty()) {
    dialogs.message_box("No offsets saved.", "Info", false);
    return;
  }
  std::string text;
  for (const auto& [key, value] : table.items()) {
    text += key + ":    (" + value.dump() + ")\n";
  }
  dialogs.speak(text);
}

}  // namespace

std::vector<std::string> get_folders(const fs::path& app_directory, const fs::path& relative_path) {
  return list_entries(app_directory, relative_path,
                      [](const fs::directory_entry& entry) -> std::optional<std::string> {
                        std::error_code error;
                        if (!entry.is_directory(error)) return std::nullopt;
                        return path_to_utf8(entry.path().filename());
                      });
}

std::vector<std::string> get_files(const fs::path& app_directory, const fs::path& relative_path) {
  return list_entries(app_directory, relative_path,
                      [](const fs::directory_entry& entry) -> std::optional<std::string> {
                        std::error_code error;
                        if (!entry.is_regular_file(error)) return std::nullopt;
                        return path_to_utf8(entry.path().stem());
                      });
}

void sound_offset(const fs::path& app_directory, OffsetEditorDialogs& dialogs) {
  const fs::path file = app_directory / OFFSETS_FILE;
  for (;;) {
    nlohmann::ordered_json table = read_table(file);
    const auto choice =
        dialogs.single_choice("Select an option:", "Sound Offset Manager",
                              {"Add offset", "Remove offset", "List offsets", "Exit"});
    if (!choice) return;
    switch (*choice) {
      case 0:
        if (add_offset(file, table, app_directory, dialogs) == Next::leave) return;
        break;
      case 1:
        remove_offset(file, table, dialogs);
        break;
      case 2:
        list_offsets(table, dialogs);
        break;
      default:
        dialogs.speak("Exiting sound offset manager.");
        return;
    }
  }
}

}  // namespace quorinth
