#include "core/update/client_updater.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/update/update_archive.h"
#include "core/update/update_install.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

constexpr int DRAIN_POLL_MS = 220;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A one-shot signal from the interface thread to the worker.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;

  void set() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
  }
};

}  // namespace

ClientUpdater::ClientUpdater(Config config, UpdateAnnouncer& announcer,
                             const MonotonicClock& clock, Hooks hooks)
    : config_(std::move(config)), announcer_(announcer), clock_(clock), hooks_(std::move(hooks)) {}

ClientUpdater::~ClientUpdater() {
  stop_ = true;
  join();
}

void ClientUpdater::join() {
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) thread_.join();
}

void ClientUpdater::say(std::string text, int update_output) {
  announcer_.announce(std::move(text), update_output);
}

bool ClientUpdater::from_home_server() {
  if (!hooks_.connection_host || !hooks_.home_server_host) return true;
  const std::string host = hooks_.connection_host();
  if (host == hooks_.home_server_host()) return true;
  // Anything else could make the client run a stranger's program.
  if (!foreign_logged_) {
    foreign_logged_ = true;
    log_client_error("Ignored an update line from " + host + ", which is not the home server",
                     "start_client_update");
  }
  return false;
}

bool ClientUpdater::start_client_update(std::string_view version) {
  if (updating_) return false;
  if (!from_home_server()) return false;
  const std::string address(trim(version));
  if (address.empty()) {
    say("Update failed: no update URL provided.", 1);
    return false;
  }
  const bool sounds = lower(address).find("sounds") != std::string::npos;
  if (!sounds && config_.package_managed) {
    say(std::string(PACKAGE_MANAGED), 1);
    return false;
  }
  if (!sounds && script_system_for(config_.platform_kind) == ScriptSystem::windows &&
      hooks_.instances_running && hooks_.instances_running() > 1) {
    say("ERROR: Update canceled! Multiple instances running.", 1);
    return false;
  }
  updating_ = true;
  if (hooks_.set_updating) hooks_.set_updating(true);
  say("Starting update.", 1);
  std::lock_guard lock(thread_mutex_);
  // The previous worker has ended (the flag was clear); only its thread object remains.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this, address] { run(address); });
  } catch (const std::exception& e) {
    log_client_error(std::string("Cannot start the updater: ") + e.what(), "start_client_update");
    updating_ = false;
    if (hooks_.set_updating) hooks_.set_updating(false);
    return false;
  }
  return true;
}

void ClientUpdater::run(std::string address) {
  name_this_thread("UpdaterThread");
  const bool sounds = lower(address).find("sounds") != std::string::npos;
  bool restarting = false;
  try {
    restarting = worker(address, sounds);
  } catch (const std::exception& e) {
    say(std::string("Update process error: ") + e.what());
  } catch (...) {
    say("Update process error: unknown failure");
  }
  if (sounds) {
    std::error_code ec;
    fs::remove_all(config_.app_dir / "_update_temp", ec);
  }
  if (restarting) return;
  updating_ = false;
  if (hooks_.set_updating) {
    announcer_.post([hook = hooks_.set_updating] { hook(false); });
  }
}

bool ClientUpdater::worker(const std::string& address, bool sounds) {
  const std::string url = archive_address(address);
  if (!is_https_address(url)) {
    throw UpdateError("only secure (https) update addresses are accepted");
  }
  const fs::path temp = config_.app_dir / "_update_temp";
  std::error_code ec;
  fs::remove_all(temp, ec);
  fs::create_directories(temp);
  say("Update: downloading.");
  const fs::path archive = temp / "update.zip";
  download_with_retries(url, archive);
  announce_extracting();
  const fs::path extracted = temp / "extracted";
  unpack_archive(archive, extracted, config_.unpacked_limit);
  if (sounds) {
    install_sounds(extracted);
    return false;
  }
  return hand_over_program(extracted);
}

void ClientUpdater::download_with_retries(const std::string& url, const fs::path& file) {
  const int attempts = std::max(1, config_.attempts);
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    fs::remove(file, ec);
    const double start = clock_.now();
    try {
      const auto bytes = download_once(
          url, file, [this](const std::string& message) { say(message, 1); }, stop_,
          config_.download);
      std::vector<UpdateAnnouncer::Message> summary;
      for (auto& text : download_summary(bytes, clock_.now() - start)) {
        summary.push_back({UpdateAnnouncer::normalise(text), 1});
      }
      announcer_.post([this, summary = std::move(summary)]() mutable {
        announcer_.remove_download_percent();
        announcer_.queue_all(std::move(summary));
      });
      return;
    } catch (const UpdateError&) {
      if (attempt >= attempts || stop_) throw;
    }
    say("Download failed (attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) +
            "). Retrying.",
        1);
    clock_.sleep_for(1.5 * attempt);
  }
}

void ClientUpdater::announce_extracting() {
  auto spoken = std::make_shared<Signal>();
  const double drain = config_.drain_wait_seconds;
  const bool posted = announcer_.post([this, spoken, drain] {
    announcer_.wait_for_drain(drain, DRAIN_POLL_MS, [this, spoken] {
      announcer_.queue({UpdateAnnouncer::normalise("Update: extracting."), 0,
                        [spoken] { spoken->set(); }});
    });
  });
  if (!posted) return;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(config_.extracting_wait_seconds);
  std::unique_lock lock(spoken->mutex);
  while (!spoken->done && !stop_ && std::chrono::steady_clock::now() < deadline) {
    spoken->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void ClientUpdater::install_sounds(const fs::path& extracted) {
  say("Update: installing sounds.");
  const auto folder = find_sounds_folder(extracted);
  if (!folder) {
    say("Update error: Sounds folder missing.");
    return;
  }
  merge_folder(*folder, config_.app_dir / "sounds");
  say("Sounds updated successfully.");
  if (hooks_.send_data) {
    announcer_.post([send = hooks_.send_data] {
      try {
        send("#$#SoundsUpdateComplete");
      } catch (...) {
        // The sounds are in place whether or not the server hears of it.
      }
    });
  }
}

bool ClientUpdater::hand_over_program(const fs::path& extracted) {
  const auto source = find_update_source(extracted, config_.platform_kind);
  if (!source) {
    say("Update error: Game files missing.");
    return false;
  }
  say("Update complete. Preparing to restart.");
  // The session belongs to the interface thread; the restart comes later on that thread too,
  // so the marker is in place before the process ends.
  if (hooks_.save_restart_marker) announcer_.post(hooks_.save_restart_marker);
  const ScriptSystem system = script_system_for(config_.platform_kind);
  if (!source_runs_on(source->kind, system)) {
    say("Update error: Platform mismatch.");
    return false;
  }
  const fs::path script =
      write_finishing_script(system, *source, config_.app_dir, config_.app_dir / "_update_temp");
  if (!hooks_.start_script || !hooks_.start_script(script)) {
    throw UpdateError("cannot start the finishing script");
  }
  say("Restarting client now.");
  const double drain = config_.restart_drain_seconds;
  announcer_.post([this, drain] {
    announcer_.wait_for_drain(drain, DRAIN_POLL_MS, [restart = hooks_.restart] {
      if (restart) restart();
    });
  });
  return true;
}

}  // namespace quorinth
