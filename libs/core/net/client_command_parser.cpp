#include "core/net/client_command_parser.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/app/app_paths.h"
#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"
#include "core/sound/sound_paths.h"
#include "core/storage/settings.h"
#include "core/text/text_lines.h"
#include "core/text/unicode_space.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

constexpr std::string_view SOUND_REQUEST = "#$#client | sound_path | ";
constexpr std::string_view LAG_PROBE = "#$#perform_network_";
constexpr std::string_view LAG_REPLY = "#$#client_network_lag";
constexpr std::string_view HANDSHAKE = "#$#client | handshake | ";
constexpr const char* SOUND_WORKER_NAME = "ClientSoundWorker";

bool is_within(const fs::path& path, const fs::path& base) {
  const fs::path relative = path.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

std::vector<fs::path> sound_candidates(std::string_view request, const fs::path& app_directory,
                                       bool names_ignore_case) {
  if (request.find('\0') != std::string_view::npos) return {};
  std::string slashed(request);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  fs::path relative = path_from_utf8(slashed).lexically_normal();
  if (relative.empty() || relative.has_root_path() || *relative.begin() == "..") return {};
  const fs::path file_name = relative.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return {};
  relative.make_preferred();

  // Lexical checks stop "..", the canonical ones a link that points out of the directory.
  std::error_code error;
  const fs::path base = fs::weakly_canonical(app_directory, error);
  if (error) return {};
  // The server writes the sounds folder with either letter case; a file system that tells the
  // two apart still finds the folder that is there.
  const auto wanted_folder = resolve_ignoring_case(base, relative.parent_path());
  if (!wanted_folder) return {};
  const fs::path folder = fs::weakly_canonical(*wanted_folder, error);
  if (error || !is_within(folder, base)) return {};
  auto usable = [&base](const fs::path& file) {
    std::error_code ignored;
    if (!fs::is_regular_file(file, ignored)) return false;
    const fs::path real = fs::weakly_canonical(file, ignored);
    return !ignored && is_within(real, base);
  };

  auto variants = [&](bool ignore_case) {
    auto fold = [ignore_case](std::string name) { return ignore_case ? lower_ascii(name) : name; };
    const std::string stem = fold(path_to_utf8(file_name.stem()));
    const std::string extension = path_to_utf8(file_name.extension());
    const std::string suffix = fold(extension.empty() ? "." : extension);
    std::vector<fs::path> found;
    std::error_code listing;
    for (fs::directory_iterator it(folder, listing), end; !listing && it != end;
         it.increment(listing)) {
      const std::string name = fold(path_to_utf8(it->path().filename()));
      if (name.size() < stem.size() + suffix.size()) continue;
      if (!name.starts_with(stem) || !name.ends_with(suffix)) continue;
      if (usable(it->path())) found.push_back(it->path());
    }
    return found;
  };

  std::vector<fs::path> candidates = variants(names_ignore_case);
  // Names that differ only in letter case count only when no name fits exactly.
  if (candidates.empty() && !names_ignore_case) candidates = variants(true);
  if (candidates.empty()) {
    const auto exact = resolve_ignoring_case(folder, file_name);
    if (exact && usable(*exact)) candidates.push_back(*exact);
  }
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

client_parser::client_parser(Hooks hooks) : client_parser(std::move(hooks), Options{}) {}

client_parser::client_parser(Hooks hooks, Options options)
    : hooks_(std::move(hooks)), options_(std::move(options)), random_(std::random_device{}()) {
  names_ignore_case_ =
      options_.names_ignore_case.value_or(get_platform_kind().find("windows") != std::string::npos);
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
}

client_parser::~client_parser() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  std::lock_guard lock(worker_mutex_);
  if (worker_.joinable()) worker_.join();
}

void client_parser::process_client_command(std::string_view text) {
  if (text.find(SOUND_REQUEST) != std::string_view::npos) {
    const std::size_t first_bar = text.find('|');
    const std::size_t second_bar = text.find('|', first_bar + 1);
    handle_sound_path(strip_space(text.substr(second_bar + 1)));
  } else if (text.starts_with("***")) {
    handle_handshake();
  } else if (text.find(LAG_PROBE) != std::string_view::npos) {
    network_lag();
  }
}

void client_parser::handle_sound_path(std::string_view path, double volume) {
  // Finding the variants reads folders; a burst of requests must not hold the interface thread
  // for that, so the worker does it.
  enqueue(QueuedSound{{}, std::string(path), volume});
}

void client_parser::play_file(const fs::path& file, double volume) {
  if (volume != 1.0 && hooks_.play_sound_at) {
    hooks_.play_sound_at(file, volume);
  } else {
    hooks_.play_sound(file);
  }
}

void client_parser::play_request(const std::string& request, double volume) {
  const auto candidates = sound_candidates(request, app_dir(), names_ignore_case_);
  if (candidates.empty()) return;
  play_file(candidates[pick_index(candidates.size())], volume);
}

std::size_t client_parser::pick_index(std::size_t count) {
  if (options_.pick) return std::min(options_.pick(count), count - 1);
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

void client_parser::queue_sound(fs::path file) { enqueue(QueuedSound{std::move(file), {}, 1.0}); }

void client_parser::enqueue(QueuedSound sound) {
  if (!_ensure_sound_worker()) return;
  bool report = false;
  const std::string named = sound.request ? *sound.request : path_to_utf8(sound.file);
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_.size() < SOUND_QUEUE_MAX) {
      queue_.push_back(std::move(sound));
    } else {
      const auto now = options_.now();
      report = !last_full_report_ || now - *last_full_report_ >= QUEUE_FULL_REPORT_INTERVAL;
      if (report) last_full_report_ = now;
    }
  }
  if (report) {
    log_client_error("Sound queue full; dropping sound: " + named,
                     "client_parser.queue_sound");
    return;
  }
  queue_changed_.notify_one();
}

void client_parser::handle_handshake() {
  if (!hooks_.connection_host || !hooks_.send_data) return;
  if (hooks_.connection_host() != home_server_host()) return;
  hooks_.send_data(std::string(HANDSHAKE) + zarnik_version());
}

void client_parser::network_lag() {
  if (hooks_.send_data) hooks_.send_data(std::string(LAG_REPLY));
}

bool client_parser::_ensure_sound_worker() {
  std::lock_guard lock(worker_mutex_);
  if (worker_alive_) return true;
  // A worker that has ended is only joined here, so a dead one is replaced on the next sound.
  if (worker_.joinable()) worker_.join();
  try {
    worker_alive_ = true;
    worker_ = std::thread([this] {
      name_this_thread(SOUND_WORKER_NAME);
      run_thread_body(SOUND_WORKER_NAME, [this] { _sound_worker_loop(); });
      worker_alive_ = false;
    });
  } catch (const std::exception& e) {
    worker_alive_ = false;
    log_client_error(std::string("Unable to start sound worker: ") + e.what(),
                     "client_parser._ensure_sound_worker");
    return false;
  }
  return true;
}

void client_parser::_sound_worker_loop() {
  for (;;) {
    QueuedSound next;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      if (!hooks_.play_sound) continue;
      if (next.request) {
        play_request(*next.request, next.volume);
      } else {
        play_file(next.file, next.volume);
      }
    } catch (...) {
      const std::string named = next.request ? *next.request : path_to_utf8(next.file);
      log_client_error(
          "Playback worker error for " + named + ": " + what_of(std::current_exception()),
          "client_parser._sound_worker_loop");
    }
  }
}

}  // namespace quorinth
