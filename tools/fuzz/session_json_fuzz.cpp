// Random bytes as a session file. A member of the wrong type, or a port that does not fit,
// reads as the default; every field is filled, none left as it was before the load.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app/client_state.h"
#include "core/storage/session_file.h"
#include "fuzz_app_dir.h"
#include "memory_credential_store.h"

namespace {

using Json = nlohmann::ordered_json;

std::string text_in(const Json& file, const char* key) {
  const auto it = file.find(key);
  return it != file.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int port_in(const Json& file, const char* key) {
  const auto it = file.find(key);
  if (it == file.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? 0
               : static_cast<int>(value);
  }
  const auto value = it->get<std::int64_t>();
  return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()
             ? 0
             : static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quorinth::fuzz::app_directory();
  // The first byte decides whether the credential store holds the log-in line or is down.
  const std::uint8_t mode = data[0] % 3;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  quorinth::fuzz::write_file(quorinth::session_path("fuzz"), bytes);

  Json file = Json::parse(bytes, nullptr, false);
  if (file.is_discarded() || !file.is_object()) file = Json::object();

  quorinth::testing::MemoryCredentialStore store;
  if (mode == 1) store.entries["fuzz"] = "connect kept secret";
  if (mode == 2) store.reachable = false;

  quorinth::ClientState state;
  state.session = "fuzz";
  // Values no reading can produce, so a field the load skipped shows.
  state.session_name = state.game_name = state.host_name = "\xff untouched";
  state.auto_login_string = "\xff untouched";
  state.default_port = state.tls_port = -77777;
  state.verified_tls_host = "\xff untouched";
  quorinth::load_session(state, store);

  const auto it = file.find("auto_login");
  const bool auto_login = it != file.end() && it->is_boolean() && it->get<bool>();
  const std::string login = mode == 1 ? "connect kept secret" : text_in(file, "auto_login_string");
  if (state.session_name != text_in(file, "session_name") ||
      state.game_name != text_in(file, "game_name") ||
      state.host_name != text_in(file, "host_name") || state.auto_login != auto_login ||
      state.auto_login_string != login || state.default_port != port_in(file, "default_port") ||
      state.tls_port != port_in(file, "tls_port") ||
      state.verified_tls_host != text_in(file, "verified_tls_host") ||
      state.login_line_unknown != (mode == 2)) {
    std::abort();
  }
  return 0;
}
