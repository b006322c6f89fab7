#include "core/sound/audio_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <vector>

#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/storage/settings.h"

namespace quorinth {
namespace {

// SDL keeps the chunk size in 16 bits; a hand-edited huge value must not wrap to nothing.
constexpr int MAX_CHUNK = 32768;

void diagnostic(const std::string& text) { std::cout << "[AUDIO] " << text << std::endl; }

std::string chunk_note(std::optional<int> chunk) {
  return "chunk=" + (chunk ? std::to_string(*chunk) : std::string("default"));
}

}  // namespace

std::optional<int> chunk_size_setting(const nlohmann::json& value) {
  double number = 0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string() && !value.get<std::string>().empty()) {
    const std::string& text = value.get_ref<const std::string&>();
    try {
      std::size_t used = 0;
      number = std::stod(text, &used);
      if (text.find_first_not_of(" \t\r\n", used) != std::string::npos) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(number) || number < 1) return std::nullopt;
  return static_cast<int>(std::min(std::trunc(number), static_cast<double>(MAX_CHUNK)));
}

AudioMixer::AudioMixer() : AudioMixer(Hooks{}) {}

AudioMixer::AudioMixer(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.buffer_value) hooks_.buffer_value = [] { return load_settings("buffer_value"); };
}

AudioMixer::~AudioMixer() {
  {
    std::lock_guard idle(idle_mutex_);
    idle_stopping_ = true;
  }
  idle_changed_.notify_all();
  // A paused device's lock is let go by the idle thread as it ends.
  if (idle_thread_.joinable()) idle_thread_.join();
  std::lock_guard lock(lock_);
  if (open_) {
    stop_locked();
    close_locked("audio.disable");
  }
}

void AudioMixer::set_clear_sound_cache(std::function<void()> clear) {
  std::lock_guard lock(lock_);
  clear_sound_cache_ = std::move(clear);
}

void AudioMixer::set_on_idle(std::function<void()> on_idle) {
  std::lock_guard lock(lock_);
  on_idle_ = std::move(on_idle);
}

std::optional<int> AudioMixer::saved_chunk_size() {
  try {
    return chunk_size_setting(hooks_.buffer_value());
  } catch (...) {
    return std::nullopt;
  }
}

bool AudioMixer::open_locked(std::optional<int> chunk_size, std::string_view source) {
  if (open_) return true;
  const int chunk = chunk_size.value_or(LIBRARY_DEFAULT_CHUNK);
  diagnostic("Opening the mixer, " + chunk_note(chunk_size));
  const auto started = Clock::now();
  const bool ok = open_device_locked(chunk, source);
  profiler::record("audio.mixer_init",
                   std::chrono::duration<double>(Clock::now() - started).count(), 1,
                   chunk_note(chunk_size));
  if (!ok) return false;
  open_ = true;
  chunk_size_ = chunk;
  std::cout << "Audio init OK: " << device_format_->frequency << " Hz, format 0x" << std::hex
            << device_format_->sample_format << std::dec << ", " << device_format_->channels
            << " channels" << std::endl;
  return true;
}

bool AudioMixer::open_device_locked(int chunk, std::string_view source) {
  // Without the Ogg decoder loaded up front the first Ogg sound would load it while decoding.
  Mix_Init(MIX_INIT_OGG);
  const Uint16 format = AUDIO_S16SYS;
  static_assert(SIZE == -16);
  // The library keeps the id of the device it opens to itself; it is the one that appears.
  constexpr SDL_AudioDeviceID MAX_DEVICE_ID = 64;
  std::vector<bool> open_before(MAX_DEVICE_ID + 1, false);
  for (SDL_AudioDeviceID id = 1; id <= MAX_DEVICE_ID; ++id) {
    open_before[id] = SDL_WasInit(SDL_INIT_AUDIO) != 0 &&
                      SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
  }
  bool ok = Mix_OpenAudio(FREQUENCY, format, CHANNELS, chunk) == 0;
  if (ok && Mix_AllocateChannels(NUM_CHANNELS) != NUM_CHANNELS) {
    ok = false;
    const std::string error = Mix_GetError();
    Mix_CloseAudio();
    SDL_SetError("%s", error.c_str());
  }
  if (!ok) {
    const std::string error = Mix_GetError();
    log_client_error("Audio init failed: " + error, std::string(source));
    diagnostic("Audio init failed: " + error);
    return false;
  }
  device_open_ = true;
  device_id_ = 0;
  for (SDL_AudioDeviceID id = 1; id <= MAX_DEVICE_ID && device_id_ == 0; ++id) {
    if (!open_before[id] && SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) device_id_ = id;
  }
  DeviceFormat granted;
  Uint16 actual_format = 0;
  Mix_QuerySpec(&granted.frequency, &actual_format, &granted.channels);
  granted.sample_format = actual_format;
  // The library may grant another rate or channel count than asked; chunks converted for the
  // old one would play at the wrong speed.
  if (device_format_ && *device_format_ != granted) clear_cache_locked(source);
  device_format_ = granted;
  keep_device_for(nullptr);
  return true;
}

void AudioMixer::clear_cache_locked(std::string_view source) {
  if (!clear_sound_cache_) return;
  try {
    clear_sound_cache_();
  } catch (const std::exception& e) {
    log_client_error(std::string("Clearing the sound cache failed: ") + e.what(),
                     std::string(source));
  }
}

bool AudioMixer::device_ready() {
  std::lock_guard lock(lock_);
  if (!open_) return false;
  if (device_open_) {
    awake_locked();
    return true;
  }
  const auto started = Clock::now();
  const bool ok = open_device_locked(chunk_size_.value_or(LIBRARY_DEFAULT_CHUNK), "audio.reopen");
  profiler::record("audio.device_reopen",
                   std::chrono::duration<double>(Clock::now() - started).count(), 1,
                   ok ? "open" : "failed");
  return ok;
}

bool AudioMixer::device_open() const {
  std::lock_guard lock(lock_);
  return device_open_;
}

bool AudioMixer::device_paused() const {
  std::lock_guard idle(idle_mutex_);
  return paused_;
}

void AudioMixer::awake_locked() {
  std::unique_lock idle(idle_mutex_);
  if (!paused_) return;
  const auto started = Clock::now();
  resume_wanted_ = true;
  idle_changed_.notify_all();
  idle_changed_.wait(idle, [this] { return !paused_; });
  idle.unlock();
  diagnostic("Device resumed");
  profiler::record("audio.device_resume",
                   std::chrono::duration<double>(Clock::now() - started).count());
  keep_device_for(nullptr);
}

void AudioMixer::free_chunk(Mix_Chunk* chunk) {
  std::lock_guard lock(lock_);
  awake_locked();
  Mix_FreeChunk(chunk);
}

void AudioMixer::keep_device_for(const Mix_Chunk* chunk) {
  Clock::duration length{};
  if (chunk != nullptr && device_format_) {
    const double bytes_per_second = static_cast<double>(device_format_->frequency) *
                                    device_format_->channels *
                                    (SDL_AUDIO_BITSIZE(device_format_->sample_format) / 8);
    if (bytes_per_second > 0) {
      length = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(chunk->alen / bytes_per_second));
    }
  }
  const Clock::time_point close_at = Clock::now() + length + hooks_.idle_after;
  bool was_waiting_for_nothing = false;
  {
    std::lock_guard idle(idle_mutex_);
    if (close_at_ && *close_at_ >= close_at) return;
    was_waiting_for_nothing = !close_at_;
    close_at_ = close_at;
    if (!idle_thread_.joinable() && !idle_stopping_) {
      try {
        idle_thread_ = std::thread([this] {
          name_this_thread("AudioIdle");
          run_thread_body("AudioIdle", [this] { idle_loop(); });
        });
      } catch (const std::exception& e) {
        // The device then simply stays open.
        log_client_error(std::string("Unable to start the audio idle thread: ") + e.what(),
                         "audio.keep_device_for");
        return;
      }
    }
  }
  // A thread waiting for an earlier time finds the later one when it wakes.
  if (was_waiting_for_nothing) idle_changed_.notify_one();
}

void AudioMixer::idle_loop() {
  std::unique_lock idle(idle_mutex_);
  while (!idle_stopping_) {
    if (!close_at_) {
      idle_changed_.wait(idle);
      continue;
    }
    if (Clock::now() < *close_at_) {
      idle_changed_.wait_until(idle, *close_at_);
      continue;
    }
    close_at_.reset();
    idle.unlock();
    bool paused = false;
    {
      std::lock_guard lock(lock_);
      if (device_open_) {
        // A sound longer than its chunk said (or music) keeps the device a while more.
        if (Mix_Playing(-1) > 0 || Mix_PlayingMusic() != 0) {
          keep_device_for(nullptr);
        } else {
          if (on_idle_) on_idle_();
          if (hooks_.idle_action == IdleAction::close || device_id_ == 0) {
            close_device_locked();
          } else {
            // Paused, the device plays silence, and its mixing thread still wakes for every
            // buffer; its lock held, the thread sleeps where it stands until it is let go.
            SDL_PauseAudioDevice(device_id_, 1);
            SDL_LockAudioDevice(device_id_);
            // Marked while the mixer lock is still held: whoever takes it next finds the
            // device paused and asks for it back before calling the library.
            std::lock_guard mark(idle_mutex_);
            paused_ = true;
            paused = true;
            diagnostic("Device paused");
          }
        }
      }
    }
    idle.lock();
    if (paused) {
      idle_changed_.wait(idle, [this] { return resume_wanted_ || idle_stopping_; });
      // Unpaused while still held (the lock is this thread's own), so that the mixing thread
      // goes from its wait straight to mixing rather than to one more buffer of silence.
      SDL_PauseAudioDevice(device_id_, 0);
      SDL_UnlockAudioDevice(device_id_);
      paused_ = false;
      resume_wanted_ = false;
      idle_changed_.notify_all();
    }
  }
}

void AudioMixer::close_device_locked() {
  if (!device_open_) return;
  awake_locked();
  // Mix_CloseAudio reports nothing; once it returns the device is gone.
  Mix_CloseAudio();
  device_open_ = false;
}

bool AudioMixer::ensure_mixer(std::optional<int> chunk_size) {
  std::lock_guard lock(lock_);
  const auto started = std::chrono::steady_clock::now();
  const bool ok = open_ || open_locked(chunk_size ? chunk_size : saved_chunk_size(),
                                       "audio.ensure_mixer");
  profiler::record("audio.ensure_mixer",
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                       .count(),
                   1, ok ? "open" : "closed");
  return ok;
}

bool AudioMixer::open_for_player(std::optional<int> chunk_size) {
  std::lock_guard lock(lock_);
  return open_ || open_locked(chunk_size, "_ensure_mixer");
}

void AudioMixer::stop_locked() {
  if (!device_open_) return;
  awake_locked();
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
}

void AudioMixer::stop_all() {
  std::lock_guard lock(lock_);
  const auto span = profiler::span("audio.stop_all");
  if (!open_) return;
  stop_locked();
  diagnostic("All channels stopped");
}

bool AudioMixer::close_locked(std::string_view) {
  close_device_locked();
  open_ = false;
  chunk_size_.reset();
  diagnostic("Mixer closed");
  return true;
}

void AudioMixer::disable() {
  std::lock_guard lock(lock_);
  const auto span = profiler::span("audio.disable");
  stop_locked();
  if (!open_) return;
  close_locked("audio.disable");
}

bool AudioMixer::restart(std::optional<int> chunk_size, bool clear_caches) {
  std::lock_guard lock(lock_);
  const auto span =
      profiler::span("audio.restart", 1, clear_caches ? "clear_caches=true" : "clear_caches=false");
  diagnostic("Restarting the mixer, " + chunk_note(chunk_size));
  stop_locked();
  if (open_) close_locked("audio.restart");
  const bool ok = ensure_mixer(chunk_size);
  // Chunks belong to the device that converted them, so they go whether or not it reopened.
  if (clear_caches) clear_cache_locked("audio.restart");
  return ok;
}

bool AudioMixer::restart_from_settings(bool clear_caches) {
  return restart(saved_chunk_size(), clear_caches);
}

bool AudioMixer::is_enabled() const {
  std::lock_guard lock(lock_);
  return open_;
}

std::optional<int> AudioMixer::chunk_size() const {
  std::lock_guard lock(lock_);
  return chunk_size_;
}

}  // namespace quorinth
