// The self-update's assembly: the paced announcer, the updater with its hooks into the session,
// the connection and the settings, and the restart it ends in.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/app/app_layout.h"
#include "core/app/app_paths.h"
#include "core/storage/session_file.h"
#include "core/storage/settings.h"
#include "platform/process_list.h"
#include "ui/client_app.h"

namespace quorinth::ui {

void ClientApp::make_updater() {
  update_announcer_ = std::make_unique<UpdateAnnouncer>(
      ui_thread_, steady_clock_source(), [this](const std::string& text, int update_output) {
        announce_to_screen_reader(text, update_output != 0);
      });
  ClientUpdater::Config config;
  const AppLayout layout = app_layout();
  config.app_dir = layout.app_directory;
  config.platform_kind = get_platform_kind();
  config.package_managed = layout.installed;
  ClientUpdater::Hooks hooks;
  // The client's own out-of-band line: never quoted as a typed one would be.
  hooks.send_data = [this](const std::string& line) { send_out_of_band(line); };
  // Set only while a portion read from the connection is being dispatched.
  hooks.line_source = [this] { return dispatch_source_; };
  hooks.home_server_host = [] { return home_server_host(); };
  hooks.policy = [] {
    ClientUpdater::Policy policy;
    policy.update_hosts = update_hosts();
    policy.public_keys = update_public_keys();
    policy.max_bytes = update_max_bytes();
    return policy;
  };
  hooks.instances_running = [] {
    return static_cast<int>(platform::find_processes("quorinth.exe", true).size());
  };
  hooks.save_restart_marker = [this] { save_last_session(state.session); };
  hooks.start_script = [](const std::filesystem::path& script) {
    return platform::start_finishing_script(script);
  };
  hooks.restart = [this] { restart_after_update(); };
  hooks.set_updating = [this](bool updating) { state.client_updating = updating; };
  hooks.sounds_replaced = [this](const std::vector<std::filesystem::path>& files) {
    if (player_) player_->forget_files(files);
  };
  updater_ = std::make_unique<ClientUpdater>(std::move(config), *update_announcer_,
                                             steady_clock_source(), std::move(hooks));
}

void ClientApp::restart_after_update() {
  // The finishing script replaces the program once this process is gone; nothing else may
  // run on the way out, so the old client cannot touch the files being replaced.
  try {
    if (auto network = current_network()) network->close(ClientNetwork::Seconds(5.0));
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace quorinth::ui
