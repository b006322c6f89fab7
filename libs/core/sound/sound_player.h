#pragma once
// The sound player: plays the sound files the server and the menus ask for, with the player's
// sound switches, master volume and per-sound offsets, and keeps decoded sounds in a
// least-recently-used cache that a smallest-first background preload fills at start-up.
// A decoded sound lives until neither the cache nor a channel holds it: the mixing library
// halts every channel that plays a chunk it frees, and the cache lets go of sounds while they
// still play (the preload fills it while the welcome sound plays). Failures of one kind (a
// missing file, no free channel) repeat in a storm of sound lines and reach the error log
// through a repeat limiter.
//
// Threads: play_sound runs on the sound worker of the connection and on the player's own
// "InterfaceSounds" worker, which queue_sound feeds so that the interface thread never waits on
// a decode. preload_sound runs on the "SoundPreload" thread. Everything may be called from any
// thread; the mixer lock of AudioMixer is taken before the sound lock.

#include <SDL_mixer.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logs/repeat_limiter.h"
#include "core/sound/audio_mixer.h"
#include "core/sound/sound_rules.h"

namespace quorinth {

// The settings play_sound reads afresh for every sound.
struct SoundSettings {
  nlohmann::json sound_status = true;
  nlohmann::json social_status = true;
  nlohmann::json roundtime_status = true;
  nlohmann::json sound_volume = 0.5;
};

// What became of one play_sound call, for tests and benchmarks; callers may ignore it.
struct PlayOutcome {
  enum class Result { played, settings, category, no_mixer, missing_file, load_error, no_channel };
  Result result = Result::settings;
  int channel = -1;
  double volume = 0;
  bool was_cached = false;
};

class SoundPlayer {
 public:
  struct Config {
    std::filesystem::path app_directory;
    std::string platform_kind;
    // The saved "sound_cache_max" and "buffer_value", read once here as at the player's load.
    nlohmann::json sound_cache_max;
    nlohmann::json buffer_value;
  };
  struct Hooks {
    // The settings file when empty.
    std::function<SoundSettings()> settings;
    // The do-not-disturb state value; get_client_value when empty.
    std::function<bool()> dnd_mode;
  };

  // Opens the mixer, as the player does when it is loaded.
  SoundPlayer(AudioMixer& mixer, Config config, Hooks hooks = {});
  // Waits for the preload's current sound and the interface sounds' worker.
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // An absolute path unchanged; a relative one under the application directory, its parts
  // matched without regard to letter case where the exact name is absent. Empty for a relative
  // path that leaves the application directory.
  std::filesystem::path resource_path(const std::string& relative_path) const;

  // Starts one sound and returns without waiting for it to end. Never throws.
  PlayOutcome play_sound(const std::string& file_path, const nlohmann::json& volume = 1.0);
  // play_sound on the player's own worker, for the interface thread. Drops the sound when many
  // are already waiting.
  void queue_sound(std::string file_path);

  int get_sound_offset(const std::filesystem::path& file_path);
  // Decodes one sound into the cache; true when it is (now) there.
  bool preload_sound(const std::string& file_path);
  // Once per process: the smallest sounds under "sounds", at most `max_items` (the cache's
  // capacity by default), decoded on the "SoundPreload" thread. True when this call started it.
  bool start_sound_preload(std::optional<std::size_t> max_items = std::nullopt);
  // Waits for a started preload to finish; for tests and the benchmark.
  void wait_for_preload();

  // Empties the cache; the mixer calls it on a restart with the mixer lock held.
  void clear_cache();
  // Drops the decoded sounds of these files (a sounds update replaced them); the next play
  // decodes them afresh. Sounds still playing end first.
  void forget_files(const std::vector<std::filesystem::path>& files);
  std::size_t cache_size();
  std::size_t cache_capacity() const { return capacity_; }
  bool is_cached(const std::string& file_path);

 private:
  using Chunk = std::shared_ptr<Mix_Chunk>;

  bool _ensure_mixer();
  Chunk decode(const std::filesystem::path& path, std::string& error);
  // With the mixer lock held: the channels that have ended let go of their chunks.
  void release_finished_locked();
  void report(const std::string& kind, const std::string& message, const char* source);
  std::string key_of(const std::filesystem::path& path) const;
  void preload_all(std::size_t max_items);
  void interface_sounds_loop();

  AudioMixer& mixer_;
  Config config_;
  Hooks hooks_;
  std::size_t capacity_;
  std::optional<int> chunk_size_;

  std::recursive_mutex sound_lock_;  // the cache
  LruSoundCache<Chunk> cache_;
  SoundOffsets offsets_;
  // The chunk each mixing channel was last given; under the mixer lock.
  std::vector<Chunk> playing_ = std::vector<Chunk>(AudioMixer::NUM_CHANNELS);
  RepeatLimiter failures_;

  std::atomic<bool> preload_started_{false};
  std::atomic<bool> stopping_{false};
  std::mutex preload_mutex_;
  std::thread preload_thread_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::string> queue_;
  std::thread queue_thread_;
};

}  // namespace quorinth
