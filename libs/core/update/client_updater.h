#pragma once
// The self-update: on the server's word, download an archive on a background thread with
// spoken progress, then merge new sounds into place or hand the new program to a finishing
// script and restart into the same session. start_client_update() is for the interface thread;
// the worker reaches the interface thread only through the announcer's hand-over.
//
// An update runs a program on the player's machine, so nothing about it is taken on trust:
// - the line must have come over TLS with a verified certificate from the home server;
// - the archive's address, and every redirect, must be https to the home server or a host the
//   player allowed ("update_hosts"), without a user name or password;
// - the download may not exceed "update_max_bytes", announced or received;
// - a program archive must carry a detached minisign signature (its address with ".minisig"
//   appended) by one of "update_public_keys", checked before anything is unpacked; a sounds
//   archive too, once a key is configured.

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
#include <vector>

#include "core/app/monotonic_clock.h"
#include "core/logs/repeat_limiter.h"
#include "core/net/line_source.h"
#include "core/update/update_announcer.h"
#include "core/update/update_download.h"

namespace quorinth {

class ClientUpdater {
 public:
  static constexpr std::string_view PACKAGE_MANAGED =
      "Update failed: this client is updated by its package manager.";
  static constexpr std::string_view SIGNATURE_REFUSED =
      "Update failed: the update's signature could not be verified.";
  static constexpr std::string_view SIGNATURE_SUFFIX = ".minisig";

  // What the player's settings allow, read as each update starts.
  struct Policy {
    std::vector<std::string> update_hosts;  // besides the home server
    std::vector<std::string> public_keys;   // minisign public keys
    std::uint64_t max_bytes = std::uint64_t{512} << 20;
  };

  struct Hooks {
    std::function<void(const std::string& line)> send_data;
    // Interface thread: the connection that carried the line being dispatched now, and the home
    // server's host. Update lines count only over verified TLS from home. Empty: refused.
    std::function<LineSource()> line_source;
    std::function<std::string()> home_server_host;
    // Interface thread, as an update starts. Empty: the Policy defaults.
    std::function<Policy()> policy;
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
    // Update thread: a sounds update wrote these files; decoded copies of the old ones must
    // not play on.
    std::function<void(const std::vector<std::filesystem::path>& files)> sounds_replaced;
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
  // Stops a running update and waits for the worker.
  ~ClientUpdater();
  ClientUpdater(const ClientUpdater&) = delete;
  ClientUpdater& operator=(const ClientUpdater&) = delete;

  // Interface thread. True when an update was started.
  bool start_client_update(std::string_view version);

  bool updating() const { return updating_.load(); }
  // Any thread, at shut-down: the worker gives up at its next step (a download within about a
  // second, an unpack, merge or signature check between pieces, a pause at once) and says
  // nothing more; the destructor then waits only briefly.
  void request_stop() { stop_ = true; }
  // For tests: blocks until the current worker has ended.
  void join();

 private:
  void run(std::string address, Policy policy);
  bool worker(const std::string& address, bool sounds, const Policy& policy);
  DownloadOptions download_options(const Policy& policy) const;
  void download_with_retries(const std::string& url, const std::filesystem::path& file,
                             const DownloadOptions& options);
  std::string fetch_signature(const std::string& url, const std::filesystem::path& file,
                              const DownloadOptions& options);
  void announce_extracting();
  void install_sounds(const std::filesystem::path& extracted);
  bool hand_over_program(const std::filesystem::path& extracted);
  void say(std::string text, int update_output = 0);
  void check_stop() const;
  bool from_trusted_source();

  Config config_;
  UpdateAnnouncer& announcer_;
  const MonotonicClock& clock_;
  Hooks hooks_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> stop_{false};
  RepeatLimiter refusals_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace quorinth
