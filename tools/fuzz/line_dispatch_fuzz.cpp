// Random server lines through the dispatch and the out-of-band command handler. Besides the
// sanitizers' findings it checks what must hold for any input: shown text is exactly the logged
// lines, no out-of-band line is ever shown unless the server quoted it, the output never grows beyond a line end per piece,
// and no sound request reaches a file outside the application directory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/net/client_command_parser.h"
#include "core/net/line_dispatch.h"
#include "core/text/unicode_space.h"

namespace fs = std::filesystem;

namespace {

// Removed when the process ends, after the parser's worker has stopped.
struct TempRoot {
  fs::path path;
  ~TempRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// An application directory with a few sounds and a way out through a link, made once.
const fs::path& app_directory() {
  static TempRoot temp_root;
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quorinth-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path root = fs::weakly_canonical(pattern);
    temp_root.path = root;
    const fs::path app = root / "app";
    fs::create_directories(app / "sounds" / "socials");
    fs::create_directories(root / "outside");
    for (const fs::path& file :
         {app / "sounds" / "socials" / "laugh.ogg", app / "sounds" / "socials" / "laugh2.ogg",
          root / "outside" / "secret.ogg"}) {
      std::ofstream(file) << "x";
    }
    fs::create_directory_symlink(root / "outside", app / "sounds" / "escape");
    quorinth::install_process_facts({app / "quorinth", "Linux", "x86_64"});
    quorinth::set_error_log_directory(root);
    return app;
  }();
  return dir;
}

void check_sound(const fs::path& file) {
  const fs::path relative = fs::weakly_canonical(file).lexically_relative(app_directory());
  if (relative.empty() || *relative.begin() == "..") std::abort();
}

quorinth::client_parser& parser() {
  static quorinth::client_parser instance([] {
    quorinth::client_parser::Hooks hooks;
    hooks.send_data = [](const std::string&) {};
    hooks.connection_host = [] { return std::string("fuzz.test"); };
    hooks.play_sound = check_sound;
    return hooks;
  }());
  return instance;
}

bool is_out_of_band(std::string_view line) {
  const std::string_view t = quorinth::strip_leading_space(line);
  for (std::string_view prefix :
       {"#$#EnableBuffers", "#$#Buffers", "#$#ClientUpdate", "#$#auto_update", "#$#client",
        "#$#perform_network_", "#$#sp |", "sound_path |", "#$#mcp", "#$#*", "#$#:"}) {
    if (t.starts_with(prefix)) return true;
  }
  return false;
}

// A line the server quoted is shown as the text after "#$\"", however it reads: such a line
// must have come so.
bool came_quoted(std::string_view stream, std::string_view line) {
  std::string_view t = quorinth::strip_leading_space(line);
  std::size_t printable = 0;
  while (printable < t.size() && static_cast<unsigned char>(t[printable]) >= 0x20 &&
         static_cast<unsigned char>(t[printable]) < 0x7F) {
    ++printable;
  }
  return stream.find("#$\"" + std::string(t.substr(0, printable))) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  app_directory();
  // The first byte sets the two settings; the rest is cut into pieces at every 0x00.
  const bool local_edit = (data[0] & 1) != 0;
  const bool auto_update = (data[0] & 2) != 0;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> portion;
  for (std::size_t from = 0; from <= stream.size();) {
    const std::size_t cut = std::min(stream.find('\0', from), stream.size());
    portion.emplace_back(stream.substr(from, cut - from));
    from = cut + 1;
  }

  std::string shown;
  std::vector<std::string> logged;
  quorinth::DispatchHooks hooks;
  hooks.local_edit_enabled = [local_edit] { return local_edit; };
  hooks.auto_update_enabled = [auto_update] { return auto_update; };
  hooks.edit_line = [](std::string_view line) { return line.starts_with("#$# edit "); };
  hooks.process_client_command = [](std::string_view text) {
    parser().process_client_command(text);
  };
  hooks.update_output = [&shown](std::string text) { shown += text; };
  hooks.log_lines = [&logged](std::vector<std::string> lines) { logged = std::move(lines); };
  quorinth::MessageDispatcher(std::move(hooks)).handle_message(portion);

  std::string joined;
  for (const std::string& line : logged) {
    if (is_out_of_band(line) && !came_quoted(stream, line)) std::abort();
    joined += line;
    if (const auto special = quorinth::is_special_text(line); special.special) {
      if (special.text.size() >= line.size()) std::abort();
    }
  }
  if (joined != shown) std::abort();
  if (shown.size() > stream.size() + portion.size()) std::abort();
  return 0;
}
