#include "core/sound/sound_player.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <list>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/sound/sound_paths.h"
#include "core/storage/settings.h"
#include "core/text/unicode_space.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

// Menu sounds come one or two at a time; a pile-up means the device is stuck.
constexpr std::size_t INTERFACE_SOUNDS_MAX = 16;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

SoundSettings settings_from_file() {
  const auto values =
      load_settings({"sound_status", "social_status", "roundtime_status", "sound_volume"});
  return {values[0], values[1], values[2], values[3]};
}

}  // namespace

SoundPlayer::SoundPlayer(AudioMixer& mixer, Config config, Hooks hooks)
    : mixer_(mixer),
      config_(std::move(config)),
      hooks_(std::move(hooks)),
      capacity_(sound_cache_capacity(config_.sound_cache_max)),
      chunk_size_(chunk_size_setting(config_.buffer_value)),
      cache_(capacity_),
      offsets_(config_.app_directory / "offsets.json") {
  if (!hooks_.settings) hooks_.settings = settings_from_file;
  if (!hooks_.dnd_mode) hooks_.dnd_mode = [] { return get_client_value("dnd_mode", false); };
  mixer_.set_clear_sound_cache([this] { clear_cache(); });
  mixer_.set_on_idle([this] { release_finished_locked(); });
  _ensure_mixer();
}

SoundPlayer::~SoundPlayer() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  if (queue_thread_.joinable()) queue_thread_.join();
  {
    std::lock_guard lock(preload_mutex_);
    if (preload_thread_.joinable()) preload_thread_.join();
  }
  mixer_.set_clear_sound_cache({});
  mixer_.set_on_idle({});
  clear_cache();
}

void SoundPlayer::report(const std::string& kind, const std::string& message,
                         const char* source) {
  const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  if (auto entry = failures_.admit(kind, message, now)) log_client_error(*entry, source);
}

void SoundPlayer::release_finished_locked() {
  for (std::size_t channel = 0; channel < playing_.size(); ++channel) {
    if (playing_[channel] && Mix_Playing(static_cast<int>(channel)) == 0) playing_[channel].reset();
  }
}

fs::path SoundPlayer::resource_path(const std::string& relative_path) const {
  const fs::path path = path_from_utf8(relative_path);
  if (path.is_absolute()) return path;
  // A relative path that climbs out of the application directory names no sound.
  return resolve_ignoring_case(config_.app_directory, path).value_or(fs::path());
}

std::string SoundPlayer::key_of(const fs::path& path) const {
  return sound_cache_key(path, config_.platform_kind);
}

bool SoundPlayer::_ensure_mixer() {
  const auto started = Clock::now();
  const bool was_open = mixer_.is_enabled();
  const bool open = was_open || mixer_.open_for_player(chunk_size_);
  profiler::record("player.ensure_mixer", seconds_since(started), 1,
                   was_open ? "already open" : (open ? "opened" : "closed"));
  return open;
}

SoundPlayer::Chunk SoundPlayer::decode(const fs::path& path, std::string& error) {
  SDL_RWops* file = SDL_RWFromFile(path_to_utf8(path).c_str(), "rb");
  if (file == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  // The library leaves the file open when it does not know the format, so it is closed here.
  Mix_Chunk* raw = Mix_LoadWAV_RW(file, 0);
  if (raw == nullptr) error = Mix_GetError();
  SDL_RWclose(file);
  if (raw == nullptr) return nullptr;
  // A chunk outlives its cache entry while a channel plays it; it is freed by the mixer, so
  // that freeing never meets the device being paused or closed.
  AudioMixer* mixer = &mixer_;
  return Chunk(raw, [mixer](Mix_Chunk* chunk) { mixer->free_chunk(chunk); });
}

PlayOutcome SoundPlayer::play_sound(const std::string& file_path, const nlohmann::json& volume) {
  using R = PlayOutcome::Result;
  PlayOutcome outcome;
  const auto total_started = Clock::now();
  std::string total_note;
  auto finish = [&](R result, std::string note) {
    outcome.result = result;
    total_note = std::move(note);
    profiler::record("player.play_sound_total", seconds_since(total_started), 1, total_note);
    return outcome;
  };
  try {
    const fs::path path = resource_path(file_path);
    const std::string shown = path.empty() ? file_path : path_to_utf8(path);

    auto started = Clock::now();
    const SoundSettings settings = hooks_.settings();
    profiler::record("player.play_sound_settings", seconds_since(started));
    if (!json_flag(settings.sound_status) || hooks_.dnd_mode()) {
      return finish(R::settings, "skipped: settings");
    }
    if (silenced_by_category(key_of(path), json_flag(settings.social_status),
                             json_flag(settings.roundtime_status))) {
      return finish(R::category, "skipped: category");
    }

    if (!_ensure_mixer()) {
      report("no mixer", "Mixer not initialized; cannot play sound.", "play_sound");
      return finish(R::no_mixer, "skipped: no mixer");
    }
    // Held to the end, so that the device is not set aside between the decode and the start.
    std::lock_guard mixer_lock(mixer_.mixer_lock());
    if (!mixer_.device_ready()) {
      report("no mixer", "Mixer not initialized; cannot play sound.", "play_sound");
      return finish(R::no_mixer, "skipped: no mixer");
    }
    release_finished_locked();

    Chunk chunk;
    std::optional<Chunk> evicted;
    {
      std::lock_guard sound_lock(sound_lock_);
      started = Clock::now();
      const std::string key = key_of(path);
      if (auto hit = cache_.get(key)) chunk = std::move(*hit);
      outcome.was_cached = chunk != nullptr;
      profiler::record("player.sound_cache_get", seconds_since(started), 1,
                       shown + (chunk ? " hit" : " miss") +
                           " size=" + std::to_string(cache_.size()));
      if (!chunk) {
        std::error_code ignored;
        if (!fs::is_regular_file(path, ignored)) {
          report("not found", "Sound not found: " + shown, "play_sound");
          return finish(R::missing_file, "skipped: missing file");
        }
        started = Clock::now();
        std::string error;
        chunk = decode(path, error);
        profiler::record("player.sound_load", seconds_since(started), 1, shown);
        if (!chunk) {
          report("load error", "Error loading " + shown + ": " + error, "play_sound");
          return finish(R::load_error, "skipped: load error");
        }
        evicted = cache_.put(key, chunk);
      }
    }
    evicted.reset();

    const double level =
        channel_volume(settings.sound_volume, volume, get_sound_offset(path));
    outcome.volume = level;
    // The channel is chosen first so that its volume is right from the sound's first sample.
    started = Clock::now();
    const int channel = Mix_GroupAvailable(-1);
    if (channel < 0) {
      profiler::record("player.sound_play_call", seconds_since(started), 1, "no channel");
      report("no free channel", "Mixer failed to play " + shown + ": no free channel",
             "play_sound");
      return finish(R::no_channel, "skipped: no channel");
    }
    Mix_Volume(channel, static_cast<int>(std::lround(level * MIX_MAX_VOLUME)));
    profiler::record("player.sound_set_volume", seconds_since(started), 1, [&] {
      char text[32];
      std::snprintf(text, sizeof text, "volume=%.3f", level);
      return std::string(text);
    }());
    started = Clock::now();
    const int playing = Mix_PlayChannel(channel, chunk.get(), 0);
    profiler::record("player.sound_play_call", seconds_since(started), 1, shown);
    if (playing < 0) {
      report("play error", "Mixer failed to play " + shown + ": " + Mix_GetError(), "play_sound");
      return finish(R::no_channel, "skipped: no channel");
    }
    // The channel holds the chunk until it has ended, whatever the cache does meanwhile.
    if (static_cast<std::size_t>(playing) < playing_.size()) {
      playing_[static_cast<std::size_t>(playing)] = chunk;
    }
    mixer_.keep_device_for(chunk.get());
    outcome.channel = playing;
    return finish(R::played, shown);
  } catch (const std::exception& e) {
    report("playback error", "Playback error for " + file_path + ": " + e.what(), "play_sound");
    return finish(R::load_error, "failed");
  }
}

void SoundPlayer::queue_sound(std::string file_path) {
  {
    std::lock_guard lock(queue_mutex_);
    if (stopping_ || queue_.size() >= INTERFACE_SOUNDS_MAX) return;
    queue_.push_back(std::move(file_path));
    if (!queue_thread_.joinable()) {
      try {
        queue_thread_ = std::thread([this] {
          name_this_thread("InterfaceSounds");
          run_thread_body("InterfaceSounds", [this] { interface_sounds_loop(); });
          SDL_TLSCleanup();  // SDL keeps a thread's last error until told
        });
      } catch (const std::exception& e) {
        queue_.clear();
        log_client_error(std::string("Unable to start sound worker: ") + e.what(),
                         "SoundPlayer.queue_sound");
        return;
      }
    }
  }
  queue_changed_.notify_one();
}

void SoundPlayer::interface_sounds_loop() {
  for (;;) {
    std::string next;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    play_sound(next);
  }
}

int SoundPlayer::get_sound_offset(const fs::path& file_path) {
  const auto started = Clock::now();
  const int offset = offsets_.get_sound_offset(file_path);
  profiler::record("player.sound_offset", seconds_since(started), 1,
                   offset != 0 ? "found" : "none");
  return offset;
}

bool SoundPlayer::preload_sound(const std::string& file_path) {
  const auto started = Clock::now();
  const fs::path path = resource_path(file_path);
  std::error_code ignored;
  if (!fs::is_regular_file(path, ignored)) return false;
  if (!_ensure_mixer()) return false;
  std::lock_guard mixer_lock(mixer_.mixer_lock());
  if (!mixer_.device_ready()) return false;
  std::optional<Chunk> evicted;
  {
    std::lock_guard sound_lock(sound_lock_);
    const std::string key = key_of(path);
    if (cache_.get(key)) return true;
    std::string error;
    Chunk chunk = decode(path, error);
    if (!chunk) {
      report("preload error", "Error preloading " + path_to_utf8(path) + ": " + error,
             "preload_sound");
      return false;
    }
    evicted = cache_.put(key, std::move(chunk));
  }
  mixer_.keep_device_for(nullptr);
  profiler::record("player.preload_sound", seconds_since(started), 1, path_to_utf8(path));
  return true;
}

bool SoundPlayer::start_sound_preload(std::optional<std::size_t> max_items) {
  if (preload_started_.exchange(true)) return false;
  const std::size_t count = max_items.value_or(capacity_);
  std::lock_guard lock(preload_mutex_);
  try {
    preload_thread_ = std::thread([this, count] {
      name_this_thread("SoundPreload");
      run_thread_body("SoundPreload", [this, count] { preload_all(count); });
      SDL_TLSCleanup();
    });
  } catch (const std::exception& e) {
    log_client_error(std::string("Sound preload failed: ") + e.what(), "start_sound_preload");
    return false;
  }
  return true;
}

void SoundPlayer::wait_for_preload() {
  std::lock_guard lock(preload_mutex_);
  if (preload_thread_.joinable()) preload_thread_.join();
}

void SoundPlayer::preload_all(std::size_t max_items) {
  const auto started = Clock::now();
  std::size_t loaded = 0;
  try {
    struct Found {
      std::uintmax_t size;
      std::string lowered;
      fs::path path;
    };
    std::vector<Found> found;
    const fs::path root = resource_path("sounds");
    if (fs::is_directory(root)) {
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = lower_ascii(path_to_utf8(entry.path().filename()));
        if (!name.ends_with(".ogg") && !name.ends_with(".wav")) continue;
        found.push_back({entry.file_size(), lower_ascii(path_to_utf8(entry.path())), entry.path()});
      }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.size != b.size ? a.size < b.size : a.lowered < b.lowered;
    });
    if (found.size() > max_items) found.resize(max_items);
    for (const Found& item : found) {
      if (stopping_) break;
      if (preload_sound(path_to_utf8(item.path))) ++loaded;
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Sound preload failed: ") + e.what(), "start_sound_preload");
  }
  profiler::record("player.preload_background", seconds_since(started),
                   static_cast<double>(std::max<std::size_t>(loaded, 1)),
                   "loaded=" + std::to_string(loaded));
}

void SoundPlayer::clear_cache() {
  // The chunks are freed after the sound lock is let go, with the mixer lock held, in the
  // documented order. The mixer halts every channel before it clears the cache, so the
  // channels' chunks go too.
  std::lock_guard mixer_lock(mixer_.mixer_lock());
  std::list<std::pair<std::string, Chunk>> dropped;
  std::vector<Chunk> channels(playing_.size());
  {
    std::lock_guard sound_lock(sound_lock_);
    dropped = cache_.clear();
    playing_.swap(channels);
  }
}

void SoundPlayer::forget_files(const std::vector<fs::path>& files) {
  std::lock_guard mixer_lock(mixer_.mixer_lock());
  std::vector<Chunk> dropped;
  {
    std::lock_guard sound_lock(sound_lock_);
    for (const fs::path& file : files) {
      if (auto chunk = cache_.erase(key_of(resource_path(path_to_utf8(file))))) {
        dropped.push_back(std::move(*chunk));
      }
    }
  }
}

std::size_t SoundPlayer::cache_size() {
  std::lock_guard lock(sound_lock_);
  return cache_.size();
}

bool SoundPlayer::is_cached(const std::string& file_path) {
  std::lock_guard lock(sound_lock_);
  const std::string key = key_of(resource_path(file_path));
  return cache_.contains(key);
}

}  // namespace quorinth
