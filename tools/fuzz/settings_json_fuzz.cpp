// Random bytes as settings.json. Whatever the file holds, start-up must get every setting (the
// file's own value where it has one, else the built-in one), and the two members the client
// only reads must still answer something it can use.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app/client_state.h"
#include "core/storage/settings.h"
#include "fuzz_app_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorinth::fuzz::app_directory();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorinth::fuzz::write_file(quorinth::settings_path(), bytes);

  auto file = nlohmann::ordered_json::parse(bytes, nullptr, false);
  if (file.is_discarded() || !file.is_object()) file = nlohmann::ordered_json::object();

  quorinth::ClientState state;
  quorinth::apply_loaded_settings(state);
  for (const auto& [key, fallback] : quorinth::DEFAULT_SETTINGS.items()) {
    const auto loaded = state.settings.find(key);
    if (loaded == state.settings.end()) std::abort();
    const auto own = file.find(key);
    if (*loaded != (own != file.end() ? *own : fallback)) std::abort();
  }

  if (quorinth::home_server_host().empty()) std::abort();
  const auto targets = quorinth::internet_probe_targets();
  if (targets.empty()) std::abort();
  for (const auto& target : targets) {
    if (target.host.empty() || target.port < 1 || target.port > 65535) std::abort();
  }
  return 0;
}
