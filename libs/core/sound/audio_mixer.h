#pragma once
// The audio device as a whole: opening it with the client's mixer parameters, stopping every
// channel, closing it, and reopening it with a new chunk size. The device and the mixing library
// are process-wide, so there is one of these per process.
//
// The device stays open for the life of the process: opening one costs tens to hundreds of
// milliseconds on a real sound server or headset and would clip the start of the sound that
// follows a silence, which is most sounds in a game. But an open device keeps the audio
// library's mixing thread waking hundreds of times a second even in silence, so once the last
// sound has had IDLE_PAUSE_AFTER to end, a thread of this object ("AudioIdle") pauses it: it
// holds the device's lock, which stops the mixing thread where it stands, until a sound or a
// decode wants the device again. Every call into the mixing library that takes the device's
// lock first brings a paused device back (device_ready, stop, close, freeing a chunk).
// For comparison only, Hooks::idle_action may close the device instead, as earlier versions
// did; the next sound then opens it again.
//
// Threads: every operation may be called from any thread. The mixer lock serialises them, and
// the sound player takes it as well around decoding and starting a sound, so no chunk is made or
// played while the device is being paused or closed. Lock order: the mixer lock before the
// player's sound lock, and before the idle lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

struct Mix_Chunk;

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

  // How long a device with nothing playing keeps running: a burst of sounds finds it awake.
  static constexpr std::chrono::milliseconds IDLE_PAUSE_AFTER{3000};

  enum class IdleAction { pause, close };

  struct Hooks {
    // The saved "buffer_value"; may throw, which counts as no value. The settings file when
    // empty.
    std::function<nlohmann::json()> buffer_value;
    std::chrono::milliseconds idle_after = IDLE_PAUSE_AFTER;
    IdleAction idle_action = IdleAction::pause;
  };

  AudioMixer();
  explicit AudioMixer(Hooks hooks);
  // Closes the device if it is open.
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Empties the player's cache on a restart; called with the mixer lock held.
  void set_clear_sound_cache(std::function<void()> clear);
  // Called with the mixer lock held when nothing plays, just before the device is set aside:
  // the player lets go of the chunks its channels no longer play.
  void set_on_idle(std::function<void()> on_idle);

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

  // With the mixer lock held, before a chunk is decoded or started: brings back a device set
  // aside while idle. False when the mixer is disabled or the device cannot be opened.
  bool device_ready();
  // With the mixer lock held: `chunk` has just started (none: the device was just used); the
  // device keeps running until it has ended and the idle time has passed.
  void keep_device_for(const Mix_Chunk* chunk);
  // Frees a chunk the player made, under the mixer lock; freeing takes the device's lock.
  void free_chunk(Mix_Chunk* chunk);
  // Whether the device itself is open now (false while it is closed; true while paused).
  bool device_open() const;
  // Whether the device is paused now.
  bool device_paused() const;

  std::recursive_mutex& mixer_lock() const { return lock_; }

 private:
  struct DeviceFormat {
    int frequency = 0;
    std::uint16_t sample_format = 0;
    int channels = 0;
    friend bool operator==(const DeviceFormat&, const DeviceFormat&) = default;
  };
  using Clock = std::chrono::steady_clock;

  bool open_locked(std::optional<int> chunk_size, std::string_view source);
  bool open_device_locked(int chunk, std::string_view source);
  void stop_locked();
  bool close_locked(std::string_view source);
  void close_device_locked();
  // With the mixer lock held: a paused device runs again (its lock let go by the idle thread).
  void awake_locked();
  void clear_cache_locked(std::string_view source);
  std::optional<int> saved_chunk_size();
  void idle_loop();

  Hooks hooks_;
  std::function<void()> clear_sound_cache_;
  std::function<void()> on_idle_;
  mutable std::recursive_mutex lock_;
  bool open_ = false;         // enabled: the device is open or set aside while idle
  bool device_open_ = false;  // the device itself
  std::optional<int> chunk_size_;
  std::optional<DeviceFormat> device_format_;  // the format of the chunks made so far
  std::uint32_t device_id_ = 0;                // the audio library's id of the open device

  mutable std::mutex idle_mutex_;
  std::condition_variable idle_changed_;
  std::optional<Clock::time_point> close_at_;  // when the device goes idle
  bool paused_ = false;         // the idle thread holds the device's lock
  bool resume_wanted_ = false;  // someone waits for it to let go
  bool idle_stopping_ = false;
  std::thread idle_thread_;
};

}  // namespace quorinth
