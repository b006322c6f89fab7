#pragma once
// The audio device as a whole: opening it with the client's mixer parameters, stopping every
// channel, closing it, and reopening it with a new chunk size. The device and the mixing library
// are process-wide, so there is one of these per process.
//
// Threads: every operation may be called from any thread. The mixer lock serialises them, and
// the sound player takes it as well around decoding and starting a sound, so no chunk is made or
// played while the device is being closed. Lock order: the mixer lock before the player's sound
// lock.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorinth {

// The saved "buffer_value" as a chunk size: absent, null, "" or not a number mean the library's
// default (nothing); a number is taken as a whole number.
std::optional<int> chunk_size_setting(const nlohmann::json& value);

class AudioMixer {
 public:
  static constexpr int FREQUENCY = 48000;
  static constexpr int SIZE = -16;  // signed 16-bit, the system's byte order
  static constexpr int CHANNELS = 2;
  static constexpr int NUM_CHANNELS = 100;
  // SDL_mixer asks for a chunk size and has no default of its own; this is the one used when
  // the setting names none.
  static constexpr int LIBRARY_DEFAULT_CHUNK = 1024;

  struct Hooks {
    // The saved "buffer_value"; may throw, which counts as no value. The settings file when
    // empty.
    std::function<nlohmann::json()> buffer_value;
  };

  AudioMixer();
  explicit AudioMixer(Hooks hooks);
  // Closes the device if it is open.
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Empties the player's cache on a restart; called with the mixer lock held.
  void set_clear_sound_cache(std::function<void()> clear);

  // Opens the device unless it is open; true when it is open afterwards. Without a chunk size
  // the saved one is read.
  bool ensure_mixer(std::optional<int> chunk_size = std::nullopt);
  bool enable(std::optional<int> chunk_size = std::nullopt) { return ensure_mixer(chunk_size); }
  // Halts every channel and leaves the device as it was; does nothing when it is closed.
  void stop_all();
  void disable();
  // Closes and reopens the device; answers whether it is open afterwards.
  bool restart(std::optional<int> chunk_size = std::nullopt, bool clear_caches = true);
  // A caller that changes "buffer_value" saves it before this.
  bool restart_from_settings(bool clear_caches = true);
  bool is_enabled() const;
  // The chunk size the open device was asked for; nothing while closed.
  std::optional<int> chunk_size() const;

  // The player's own open, with the chunk size it read at load and its own error entry.
  bool open_for_player(std::optional<int> chunk_size);

  std::recursive_mutex& mixer_lock() const { return lock_; }

 private:
  bool open_locked(std::optional<int> chunk_size, std::string_view source);
  void stop_locked();
  bool close_locked(std::string_view source);
  std::optional<int> saved_chunk_size();

  Hooks hooks_;
  std::function<void()> clear_sound_cache_;
  mutable std::recursive_mutex lock_;
  bool open_ = false;
  std::optional<int> chunk_size_;
};

}  // namespace quorinth
