#include "core/update/client_updater.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/update/minisign.h"
#include "core/update/update_address.h"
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

// The archive or its signature did not pass; the player hears SIGNATURE_REFUSED, the error log
// why.
class SignatureRefused : public UpdateError {
 public:
  using UpdateError::UpdateError;
};

// The client is closing: the update ends without another word.
class UpdateStopped : public UpdateError {
 public:
  UpdateStopped() : UpdateError("update stopped") {}
};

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

void ClientUpdater::check_stop() const {
  if (stop_.load()) throw UpdateStopped();
}

bool ClientUpdater::from_trusted_source() {
  const LineSource source = hooks_.line_source ? hooks_.line_source() : LineSource{};
  const std::string home = hooks_.home_server_host ? hooks_.home_server_host() : std::string();
  std::string reason;
  if (!source.verified_tls) {
    // On a plain connection anyone on the player's network can write this line.
    reason = "it did not come over an encrypted connection with a verified certificate";
  } else if (source.host.empty() || comparable_host(source.host) != comparable_host(home)) {
    reason = "it did not come from the home server";
  } else {
    return true;
  }
  const std::string from = source.host.empty() ? std::string("no connection") : source.host;
  if (auto entry =
          refusals_.admit("Ignored an update line from " + from + ": " + reason, clock_.now())) {
    log_client_error(*entry, "start_client_update");
  }
  return false;
}

bool ClientUpdater::start_client_update(std::string_view version) {
  if (!from_trusted_source()) return false;
  if (updating_) return false;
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
  Policy policy = hooks_.policy ? hooks_.policy() : Policy{};
  if (hooks_.home_server_host) policy.update_hosts.push_back(hooks_.home_server_host());
  updating_ = true;
  if (hooks_.set_updating) hooks_.set_updating(true);
  say("Starting update.", 1);
  std::lock_guard lock(thread_mutex_);
  // The previous worker has ended (the flag was clear); only its thread object remains.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread(
        [this, address, policy = std::move(policy)]() mutable { run(address, std::move(policy)); });
  } catch (const std::exception& e) {
    log_client_error(std::string("Cannot start the updater: ") + e.what(), "start_client_update");
    updating_ = false;
    if (hooks_.set_updating) hooks_.set_updating(false);
    return false;
  }
  return true;
}

void ClientUpdater::run(std::string address, Policy policy) {
  name_this_thread("UpdaterThread");
  const bool sounds = lower(address).find("sounds") != std::string::npos;
  bool restarting = false;
  bool remove_temp = sounds;
  try {
    restarting = worker(address, sounds, policy);
  } catch (const UpdateStopped&) {
    // Closing: nobody is listening any more.
  } catch (const SignatureRefused& e) {
    log_client_error(std::string("Update refused: ") + e.what(), "UpdaterThread");
    say(std::string(SIGNATURE_REFUSED), 1);
    // An archive nobody vouched for is not kept, for sounds or program alike.
    remove_temp = true;
  } catch (const std::exception& e) {
    if (!stop_) say(std::string("Update process error: ") + e.what());
  } catch (...) {
    if (!stop_) say("Update process error: unknown failure");
  }
  if (remove_temp) {
    std::error_code ec;
    fs::remove_all(config_.app_dir / "_update_temp", ec);
  }
  if (restarting) return;
  updating_ = false;
  if (hooks_.set_updating) {
    announcer_.post([hook = hooks_.set_updating] { hook(false); });
  }
}

DownloadOptions ClientUpdater::download_options(const Policy& policy) const {
  DownloadOptions options = config_.download;
  options.allowed_hosts = policy.update_hosts;
  options.max_bytes = policy.max_bytes;
  return options;
}

bool ClientUpdater::worker(const std::string& address, bool sounds, const Policy& policy) {
  const std::string url = archive_address(address);
  if (!is_https_address(url)) {
    throw UpdateError("only secure (https) update addresses are accepted");
  }
  if (auto refusal = update_address_refusal(url, policy.update_hosts)) throw UpdateError(*refusal);
  // Without a key nothing can vouch for a program, so nothing is fetched. Sounds replace no
  // program and go ahead unsigned until a key is configured.
  const bool verify = !policy.public_keys.empty();
  if (!sounds && !verify) throw SignatureRefused("no update public key is configured");
  const DownloadOptions options = download_options(policy);

  const fs::path temp = config_.app_dir / "_update_temp";
  std::error_code ec;
  fs::remove_all(temp, ec);
  fs::create_directories(temp);
  say("Update: downloading.");
  const fs::path archive = temp / "update.zip";
  // The signature first: a missing one ends the update before the archive is fetched.
  std::string signature;
  if (verify) {
    signature = fetch_signature(url + std::string(SIGNATURE_SUFFIX),
                                temp / ("update.zip" + std::string(SIGNATURE_SUFFIX)), options);
  }
  download_with_retries(url, archive, options);
  check_stop();
  if (verify) {
    try {
      verify_file_signature(archive, signature, policy.public_keys, policy.max_bytes, stop_);
    } catch (const MinisignError& e) {
      check_stop();
      throw SignatureRefused(std::string(e.what()) + " (" + url + ")");
    }
  }
  check_stop();
  announce_extracting();
  check_stop();
  const fs::path extracted = temp / "extracted";
  unpack_archive(archive, extracted, config_.unpacked_limit, &stop_);
  check_stop();
  if (sounds) {
    install_sounds(extracted);
    return false;
  }
  return hand_over_program(extracted);
}

std::string ClientUpdater::fetch_signature(const std::string& url, const fs::path& file,
                                           const DownloadOptions& archive_options) {
  DownloadOptions options = archive_options;
  options.max_bytes = MINISIGN_SIGNATURE_MAX_BYTES;
  const int attempts = std::max(1, config_.attempts);
  std::string last_error;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    check_stop();
    try {
      // Its size and progress are nothing the player needs to hear.
      const auto silent = [](const std::string&) {};
      download_once(url, file, silent, stop_, options);
      std::ifstream in(file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return text;
    } catch (const DownloadTooLarge&) {
      throw SignatureRefused("the signature is larger than a signature can be (" + url + ")");
    } catch (const UpdateRefused&) {
      // An address that is not allowed: the same answer as for the archive's own.
      throw;
    } catch (const UpdateError& e) {
      check_stop();
      last_error = e.what();
      // A server that answers that it has none will not find one on asking again.
      if (last_error.starts_with("HTTP 4")) break;
    }
    if (attempt < attempts) {
      clock_.sleep_unless(1.5 * attempt, stop_);
    }
  }
  throw SignatureRefused("the signature could not be fetched: " + last_error + " (" + url + ")");
}

void ClientUpdater::download_with_retries(const std::string& url, const fs::path& file,
                                          const DownloadOptions& options) {
  const int attempts = std::max(1, config_.attempts);
  for (int attempt = 1;; ++attempt) {
    check_stop();
    std::error_code ec;
    fs::remove(file, ec);
    const double start = clock_.now();
    try {
      const auto bytes = download_once(
          url, file, [this](const std::string& message) { say(message, 1); }, stop_, options);
      std::vector<UpdateAnnouncer::Message> summary;
      for (auto& text : download_summary(bytes, clock_.now() - start)) {
        summary.push_back({UpdateAnnouncer::normalise(text), 1});
      }
      announcer_.post([this, summary = std::move(summary)]() mutable {
        announcer_.remove_download_percent();
        announcer_.queue_all(std::move(summary));
      });
      return;
    } catch (const UpdateRefused&) {
      throw;
    } catch (const UpdateError&) {
      check_stop();
      if (attempt >= attempts) throw;
    }
    say("Download failed (attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) +
            "). Retrying.",
        1);
    if (!clock_.sleep_unless(1.5 * attempt, stop_)) check_stop();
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
  const auto written = merge_folder(*folder, config_.app_dir / "sounds", &stop_);
  check_stop();
  if (hooks_.sounds_replaced) hooks_.sounds_replaced(written);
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
