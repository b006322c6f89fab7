#pragma once
// Where the player's scripts live: every "*.lua" of the folder "scripts" of the application
// directory, in name order, then the session's own "sessions/{session}.lua"; and the session's
// `vars`, kept in "sessions/{session}.vars.json" through the shared atomic writer.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripting/script_engine.h"

namespace quorinth {

std::filesystem::path scripts_folder();
std::filesystem::path session_script_path(std::string_view session);
std::filesystem::path session_vars_path(std::string_view session);

// The scripts to run, in order, each named as its errors show it ("scripts/combat.lua",
// "sessions/Demo.lua"). A file that cannot be read is left out and logged.
std::vector<ScriptSource> script_sources(std::string_view session);

// The saved vars; an empty object when there are none or the file is not a JSON object.
nlohmann::json load_script_vars(std::string_view session);
// Logged on failure; the file is then left as it was.
bool save_script_vars(std::string_view session, const nlohmann::json& vars);

// The editor a player's script opens in: Notepad on Windows, TextEdit on macOS, the desktop's
// own choice elsewhere. The command returns at once.
std::vector<std::string> script_editor_command(std::string_view platform_kind,
                                               const std::filesystem::path& file);

// The commented example a player starts from (the guide, docs/guide.md, shows the same text).
extern const std::string_view EXAMPLE_SCRIPT;

}  // namespace quorinth
