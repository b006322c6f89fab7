#pragma once
// A host over a real state and real files: saves go through the storage layer into the
// test's application directory; speech and the hooks are recorded.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/command_host.h"
#include "core/storage/session_file.h"
#include "core/storage/settings.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace quorinth::testing {

class RecordingHost : public CommandHost {
 public:
  RecordingHost() {
    use_as_app_dir(dir.path());
    std::filesystem::create_directories(dir / "sessions");
    apply_loaded_settings(client_state);
  }

  ClientState& state() override { return client_state; }
  void announce_to_screen_reader(const std::string& text, int update_output) override {
    said.emplace_back(text, update_output);
    events.push_back("say " + text);
  }
  void save_settings(std::string_view key) override {
    events.push_back("save " + std::string(key));
    CommandHost::save_settings(key);
  }
  void save_session(std::string_view key) override {
    events.push_back("save session " + std::string(key));
    quorinth::save_session(client_state, credentials, {key});
  }
  void restart_mixer() override { events.push_back("restart mixer"); }
  void rebuild_menus() override { events.push_back("rebuild menus"); }
  void send_data(const std::string& line) override { events.push_back("send " + line); }

  const std::string& last_said() const { return said.back().first; }

  TempDir dir;
  ClientState client_state;
  MemoryCredentialStore credentials;
  std::vector<std::pair<std::string, int>> said;
  std::vector<std::string> events;
};

}  // namespace quorinth::testing
