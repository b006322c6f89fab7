#include "core/storage/script_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"
#include "core/storage/json_file.h"
#include "core/storage/session_file.h"

namespace quorinth {
namespace fs = std::filesystem;

namespace {

bool read_text(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string utf8_name(const fs::path& path) { return path_to_utf8(path.filename()); }

}  // namespace

fs::path scripts_folder() { return app_dir() / "scripts"; }

fs::path session_script_path(std::string_view session) {
  return sessions_folder() / path_from_utf8(std::string(session) + ".lua");
}

fs::path session_vars_path(std::string_view session) {
  return sessions_folder() / path_from_utf8(std::string(session) + ".vars.json");
}

std::vector<ScriptSource> script_sources(std::string_view session) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(scripts_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->path().extension() == ".lua" && it->is_regular_file(type_error)) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return utf8_name(a) < utf8_name(b); });
  std::vector<ScriptSource> sources;
  const auto add = [&sources](const fs::path& path, std::string name) {
    ScriptSource source{std::move(name), {}};
    if (!read_text(path, source.text)) {
      log_client_error("Unable to read script " + source.name, "script_sources");
      return;
    }
    sources.push_back(std::move(source));
  };
  for (const fs::path& file : files) add(file, "scripts/" + utf8_name(file));
  if (is_valid_session_name(session)) {
    const fs::path own = session_script_path(session);
    if (fs::is_regular_file(own, ec)) add(own, "sessions/" + utf8_name(own));
  }
  return sources;
}

std::vector<std::string> script_editor_command(std::string_view platform_kind,
                                               const fs::path& file) {
  const std::string path = path_to_utf8(file);
  if (platform_kind.find("mac") != std::string_view::npos) return {"open", "-a", "TextEdit", path};
  if (platform_kind.find("win") != std::string_view::npos) return {"notepad.exe", path};
  return {"xdg-open", path};
}

nlohmann::json load_script_vars(std::string_view session) {
  if (!is_valid_session_name(session)) return nlohmann::json::object();
  const JsonObjectRead read = read_json_object(session_vars_path(session));
  if (read.status == JsonObjectRead::Status::failed) {
    log_client_error("Unable to read the script vars: " + read.error, "load_script_vars");
  }
  return nlohmann::json(read.object);
}

bool save_script_vars(std::string_view session, const nlohmann::json& vars) {
  if (!is_valid_session_name(session)) return false;
  std::string error;
  if (!write_json_atomically(session_vars_path(session), nlohmann::ordered_json(vars), error)) {
    log_client_error("Unable to save the script vars: " + error, "save_script_vars");
    return false;
  }
  return true;
}

}  // namespace quorinth
