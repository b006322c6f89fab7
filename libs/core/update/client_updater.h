#pragma once
// The self-update: on the server's word, download an archive on a background thread with
// spoken progress, then merge new sounds into place or hand the new program to a finishing
// script and restart into the same session. start_client_update() is for the interface thread;
// the worker reaches the interface thread only through the announcer's hand-over.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/app/monotonic_clock.h"
#include "core/update/update_announcer.h"
#include "core/update/update_download.h"

namespace quorinth {

class ClientUpdater {
 public:
  static constexpr std::string_view PACKAGE_MANAGED =
      "Update failed: this client is updated by its package manager.";

  struct Hooks {
    std::function<void(const std::string& line)> send_data;
    // Host of the current connection, and the home server's; update lines count only from home.
    std::function<std::string()> connection_host;
    std::function<std::string()> home_server_host;
    // Clients named "quorinth.exe" running from the application directory (Windows only).
    std::function<int()> instances_running;
    // Interface thread, as the rest below.
    std::function<void()> save_restart_marker;
    // Starts the finishing script detached from the client; false when it could not.
    std::function<bool(const std::filesystem::path& script)> start_script;
    // Interface thread: closes the connection and ends the process with status 0.
    std::function<void()> restart;
    // Interface thread: mirrors the updating flag into the shared state.
    std::function<void(bool updating)> set_updating;
  };

  struct Config {
    std::filesystem::path app_dir;
    std::string platform_kind;
    // A system package's program is replaced by the package manager, never by us; sounds
    // updates still go into the player's own folder.
    bool package_managed = false;
    int attempts = 3;
    DownloadOptions download;
    std::optional<std::uint64_t> unpacked_limit;  // default: by the archive's size
    double drain_wait_seconds = 10.0;
    double extracting_wait_seconds = 12.0;
    double restart_drain_seconds = 7.0;
  };

  ClientUpdater(Config config, UpdateAnnouncer& announcer, const MonotonicClock& clock,
                Hooks hooks);
  // Stops a running download and waits for the worker.
  ~ClientUpdater();
  ClientUpdater(const ClientUpdater&) = delete;
  ClientUpdater& operator=(const ClientUpdater&) = delete;

  // Interface thread. True when an update was started.
  bool start_client_update(std::string_view version);

  bool updating() const { return updating_.load(); }
  // For tests: blocks until the current worker has ended.
  void join();

 private:
  void run(std::string address);
  bool worker(const std::string& address, bool sounds);
  void download_with_retries(const std::string& url, const std::filesystem::path& file);
  void announce_extracting();
  void install_sounds(const std::filesystem::path& extracted);
  bool hand_over_program(const std::filesystem::path& extracted);
  void say(std::string text, int update_output = 0);
  bool from_home_server();

  Config config_;
  UpdateAnnouncer& announcer_;
  const MonotonicClock& clock_;
  Hooks hooks_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> stop_{false};
  bool foreign_logged_ = false;
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace quorinth
