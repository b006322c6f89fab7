#include "core/sound/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/sound/audio_mixer.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using R = PlayOutcome::Result;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A mono 16-bit WAV of a sine tone, the smallest file the mixer decodes for real.
void write_tone(const fs::path& path, int milliseconds, double amplitude = 0.5) {
  constexpr int rate = 48000;
  const auto frames = static_cast<std::uint32_t>(rate * milliseconds / 1000);
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(i * 2 * M_PI * 440 / rate));
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = frames * 2;
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// SDL keeps what its subsystems allocated until it is told to quit.
class SdlShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    Mix_Quit();
    SDL_Quit();
    SDL_TLSCleanup();
  }
};
const auto* const sdl_shutdown = ::testing::AddGlobalTestEnvironment(new SdlShutdown);

// A real device: SDL's disk driver writes the mix to a file instead of a sound card.
class sound_player : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir output;
    mix_file_ = output.path() / "mix.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", mix_file_.c_str(), 1);
  }

  // The loudest sample the device has written since it was last opened.
  static int mix_peak() {
    const std::string mix = read_file(mix_file_);
    int peak = 0;
    for (std::size_t at = 0; at + 2 <= mix.size(); at += 2) {
      std::int16_t sample = 0;
      std::memcpy(&sample, mix.data() + at, 2);
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
  }

  void SetUp() override {
    testing::use_as_app_dir(dir_.path());
    write_tone(dir_ / "sounds/misc/door.wav", 50);
    write_tone(dir_ / "sounds/other/door.ogg", 50);  // a WAV under another name decodes too
    write_tone(dir_ / "sounds/misc/bell.wav", 50);
    write_tone(dir_ / "sounds/socials/laugh.wav", 50);
    write_tone(dir_ / "sounds/roundtime/tick.wav", 50);
    write_file(dir_ / "sounds/misc/broken.wav", "not a sound");
  }

  void TearDown() override {
    player_.reset();
    mixer_.reset();
  }

  SoundPlayer& make(json cache_max = nullptr, json buffer_value = 128) {
    player_.reset();
    mixer_.reset();
    AudioMixer::Hooks mixer_hooks;
    mixer_hooks.buffer_value = [this] { return saved_buffer_value_; };
    mixer_hooks.idle_after = idle_after_;
    mixer_hooks.idle_action = idle_action_;
    mixer_ = std::make_unique<AudioMixer>(mixer_hooks);
    SoundPlayer::Hooks hooks;
    hooks.settings = [this] { return settings_; };
    hooks.dnd_mode = [this] { return dnd_; };
    player_ = std::make_unique<SoundPlayer>(
        *mixer_, SoundPlayer::Config{dir_.path(), "other_linux_x86_64", cache_max, buffer_value},
        hooks);
    return *player_;
  }

  std::string errors() const {
    return fs::exists(dir_ / "errors.txt") ? read_file(dir_ / "errors.txt") : std::string();
  }

  TempDir dir_;
  SoundSettings settings_;
  bool dnd_ = false;
  inline static fs::path mix_file_;
  std::chrono::milliseconds idle_after_ = AudioMixer::IDLE_PAUSE_AFTER;
  AudioMixer::IdleAction idle_action_ = AudioMixer::IdleAction::pause;
  json saved_buffer_value_ = 128;
  std::unique_ptr<AudioMixer> mixer_;
  std::unique_ptr<SoundPlayer> player_;
};

TEST_F(sound_player, the_channel_plays_at_the_master_volume_moved_by_the_sounds_offset) {
  SoundPlayer& player = make();
  write_file(dir_ / "offsets.json", R"({"door": 20, "bell": -80, "laugh": 30})");
  struct Case {
    const char* sound;
    double master;
    double volume;
  };
  for (const Case& c : {Case{"sounds/misc/door.wav", 0.5, 0.7},
                        Case{"sounds/other/door.ogg", 0.5, 0.7},
                        Case{"sounds/misc/bell.wav", 0.5, 0.0},
                        Case{"sounds/socials/laugh.wav", 1.0, 1.0}}) {
    SCOPED_TRACE(c.sound);
    settings_.sound_volume = c.master;
    const PlayOutcome outcome = player.play_sound(c.sound);
    ASSERT_EQ(outcome.result, R::played);
    EXPECT_NEAR(outcome.volume, c.volume, 1e-9);
    EXPECT_EQ(Mix_Volume(outcome.channel, -1), std::lround(c.volume * MIX_MAX_VOLUME));
  }
  // The file is read again when it changes, and its loss means no offset at once.
  write_file(dir_ / "offsets.json", R"({"door": -10})");
  fs::last_write_time(dir_ / "offsets.json",
                      fs::last_write_time(dir_ / "offsets.json") + std::chrono::seconds(2));
  settings_.sound_volume = 0.5;
  EXPECT_NEAR(player.play_sound("sounds/misc/door.wav").volume, 0.4, 1e-9);
  fs::remove(dir_ / "offsets.json");
  EXPECT_NEAR(player.play_sound("sounds/misc/door.wav").volume, 0.5, 1e-9);
  EXPECT_EQ(errors(), "");
}

TEST_F(sound_player, switches_and_do_not_disturb_keep_it_silent_without_a_record) {
  SoundPlayer& player = make();
  settings_.social_status = false;
  settings_.roundtime_status = false;
  EXPECT_EQ(player.play_sound("sounds/socials/laugh.wav").result, R::category);
  EXPECT_EQ(player.play_sound("sounds/roundtime/tick.wav").result, R::category);
  EXPECT_EQ(player.play_sound("sounds/misc/door.wav").result, R::played);
  settings_.sound_status = false;
  EXPECT_EQ(player.play_sound("sounds/misc/door.wav").result, R::settings);
  settings_.sound_status = true;
  dnd_ = true;
  EXPECT_EQ(player.play_sound("sounds/misc/door.wav").result, R::settings);
  dnd_ = false;
  // Letter case of the folder as the menus write it.
  EXPECT_EQ(player.play_sound("Sounds/Misc/Door.wav").result, R::played);
  EXPECT_EQ(errors(), "");
}

TEST_F(sound_player, missing_and_broken_files_are_recorded_once_per_kind_and_then_counted) {
  SoundPlayer& player = make();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(player.play_sound("sounds/misc/gone.wav").result, R::missing_file);
    EXPECT_EQ(player.play_sound("sounds/misc/broken.wav").result, R::load_error);
  }
  // Only files under the application directory are ever opened.
  write_tone(dir_.path().parent_path() / (dir_.path().filename().string() + "-outside.wav"), 50);
  EXPECT_EQ(player.play_sound("../" + dir_.path().filename().string() + "-outside.wav").result,
            R::missing_file);
  fs::remove(dir_.path().parent_path() / (dir_.path().filename().string() + "-outside.wav"));
  // A storm of sound lines repeats the same failure: it is written once, and its repeats are
  // counted until the limiter's interval has passed.
  const std::string log = errors();
  EXPECT_EQ(count_of(log, "Sound not found: " + (dir_ / "sounds/misc/gone.wav").string()), 1u);
  EXPECT_EQ(count_of(log, "Error loading " + (dir_ / "sounds/misc/broken.wav").string() + ": "),
            1u);
  EXPECT_EQ(count_of(log, "play_sound\n"), 2u);
  EXPECT_EQ(player.cache_size(), 0u);
}

TEST_F(sound_player, the_cache_keeps_the_most_recently_played_sounds) {
  EXPECT_EQ(make(0).cache_capacity(), 128u);
  SoundPlayer& player = make(2);
  for (const char* sound : {"sounds/misc/door.wav", "sounds/misc/bell.wav",
                            "sounds/misc/door.wav", "sounds/socials/laugh.wav"}) {
    player.play_sound(sound);
  }
  EXPECT_TRUE(player.is_cached("sounds/misc/door.wav"));
  EXPECT_FALSE(player.is_cached("sounds/misc/bell.wav"));
  EXPECT_TRUE(player.is_cached("sounds/socials/laugh.wav"));
  EXPECT_TRUE(player.play_sound("sounds/misc/door.wav").was_cached);
}

TEST_F(sound_player, the_preload_runs_once_and_takes_the_smallest_sounds_first) {
  write_tone(dir_ / "sounds/big/long.wav", 400);
  write_tone(dir_ / "sounds/big/tiny.WAV", 10);
  write_tone(dir_ / "sounds/big/short.ogg", 20);
  write_file(dir_ / "sounds/big/notes.txt", "");
  SoundPlayer& player = make();
  // The three smallest files: the broken one, which fails, then tiny and short.
  EXPECT_TRUE(player.start_sound_preload(3));
  EXPECT_FALSE(player.start_sound_preload(3));
  player.wait_for_preload();
  EXPECT_TRUE(player.is_cached("sounds/big/tiny.WAV"));
  EXPECT_TRUE(player.is_cached("sounds/big/short.ogg"));
  EXPECT_EQ(player.cache_size(), 2u);
  EXPECT_TRUE(player.preload_sound("sounds/misc/door.wav"));
  EXPECT_FALSE(player.preload_sound("sounds/misc/gone.wav"));
  EXPECT_FALSE(player.preload_sound("sounds/misc/broken.wav"));
  EXPECT_EQ(count_of(errors(), "Error preloading " + (dir_ / "sounds/misc/broken.wav").string()),
            1u);
  EXPECT_EQ(count_of(errors(), "preload_sound\n"), 1u);
}

TEST_F(sound_player, a_sound_with_every_channel_busy_is_dropped_with_a_record) {
  write_tone(dir_ / "sounds/misc/long.wav", 3000, 0.01);
  SoundPlayer& player = make();
  for (int i = 0; i < AudioMixer::NUM_CHANNELS; ++i) {
    ASSERT_EQ(player.play_sound("sounds/misc/long.wav").result, R::played) << i;
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(player.play_sound("sounds/misc/long.wav").result, R::no_channel);
  }
  EXPECT_EQ(count_of(errors(), "Mixer failed to play " + (dir_ / "sounds/misc/long.wav").string()),
            1u);
  mixer_->stop_all();
  EXPECT_EQ(player.play_sound("sounds/misc/long.wav").result, R::played);
}

TEST_F(sound_player, a_restart_reopens_with_the_saved_chunk_size_and_empties_the_cache) {
  SoundPlayer& player = make();
  AudioMixer& mixer = *mixer_;
  EXPECT_EQ(mixer.chunk_size(), 128);
  player.play_sound("sounds/misc/door.wav");
  ASSERT_EQ(player.cache_size(), 1u);

  saved_buffer_value_ = 512;
  EXPECT_TRUE(mixer.restart_from_settings());
  EXPECT_EQ(mixer.chunk_size(), 512);
  EXPECT_EQ(player.cache_size(), 0u);
  const PlayOutcome again = player.play_sound("sounds/misc/door.wav");
  EXPECT_EQ(again.result, R::played);
  EXPECT_FALSE(again.was_cached);

  mixer.disable();
  mixer.stop_all();
  EXPECT_FALSE(mixer.is_enabled()) << "stopping a closed mixer does not open it";
  saved_buffer_value_ = "lots";
  EXPECT_TRUE(mixer.restart());
  EXPECT_EQ(mixer.chunk_size(), AudioMixer::LIBRARY_DEFAULT_CHUNK);
  EXPECT_EQ(errors(), "");
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(sound_player, a_sound_plays_to_its_end_when_the_cache_lets_go_of_it) {
  // The preload filling a small cache while the welcome sound plays: the sound goes on.
  write_tone(dir_ / "sounds/misc/welcome.wav", 400, 0.01);
  SoundPlayer& player = make(1);
  const PlayOutcome welcome = player.play_sound("sounds/misc/welcome.wav");
  ASSERT_EQ(welcome.result, R::played);
  EXPECT_TRUE(player.preload_sound("sounds/misc/bell.wav"));
  ASSERT_EQ(player.play_sound("sounds/misc/door.wav").result, R::played);
  EXPECT_FALSE(player.is_cached("sounds/misc/welcome.wav"));
  EXPECT_EQ(Mix_Playing(welcome.channel), 1) << "still playing after the cache let go of it";
  EXPECT_TRUE(eventually([&] { return Mix_Playing(welcome.channel) == 0; }));
  // Decoded again for the next time, and no channel was cut short meanwhile.
  EXPECT_FALSE(player.play_sound("sounds/misc/welcome.wav").was_cached);
  EXPECT_EQ(errors(), "");
}

TEST_F(sound_player, an_idle_device_is_paused_and_runs_again_for_the_next_sound) {
  idle_after_ = std::chrono::milliseconds(50);
  SoundPlayer& player = make();
  AudioMixer& mixer = *mixer_;
  ASSERT_EQ(player.play_sound("sounds/misc/door.wav").result, R::played);
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  EXPECT_TRUE(mixer.device_open()) << "paused, never closed";
  EXPECT_TRUE(mixer.is_enabled());

  // Whatever calls into the mixing library while the device is paused gets it back first.
  mixer.stop_all();
  EXPECT_FALSE(mixer.device_paused());
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  const PlayOutcome again = player.play_sound("sounds/misc/door.wav");
  EXPECT_EQ(again.result, R::played);
  EXPECT_TRUE(again.was_cached);
  EXPECT_TRUE(eventually([] { return mix_peak() > 0.4 * 32767 * 0.5; }));
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  EXPECT_TRUE(player.preload_sound("sounds/misc/bell.wav"));
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  player.forget_files({dir_ / "sounds/misc/bell.wav"});
  EXPECT_FALSE(player.is_cached("sounds/misc/bell.wav"));

  // A disable while paused, and a restart, behave as with a running device.
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  mixer.disable();
  EXPECT_FALSE(mixer.is_enabled());
  EXPECT_TRUE(mixer.restart());
  EXPECT_TRUE(mixer.device_open());
  EXPECT_EQ(player.play_sound("sounds/misc/door.wav").result, R::played);
  ASSERT_TRUE(eventually([&] { return mixer.device_paused(); }));
  EXPECT_EQ(count_of(errors(), "Audio init failed"), 0u);
}

TEST_F(sound_player, closing_an_idle_device_instead_reopens_it_for_the_next_sound) {
  // Kept for comparison in the benchmark: the next sound waits for the device to open.
  idle_after_ = std::chrono::milliseconds(50);
  idle_action_ = AudioMixer::IdleAction::close;
  SoundPlayer& player = make();
  AudioMixer& mixer = *mixer_;
  ASSERT_EQ(player.play_sound("sounds/misc/door.wav").result, R::played);
  ASSERT_TRUE(eventually([&] { return !mixer.device_open(); }));
  EXPECT_TRUE(mixer.is_enabled());
  const PlayOutcome again = player.play_sound("sounds/misc/door.wav");
  EXPECT_EQ(again.result, R::played);
  EXPECT_TRUE(again.was_cached);
  EXPECT_TRUE(mixer.device_open());
}

TEST(chunk_size_setting, reads_a_whole_number_or_falls_back_to_the_library_default) {
  const std::vector<std::pair<json, std::optional<int>>> cases = {
      {128, 128},       {512.7, 512},     {"256", 256},        {nullptr, std::nullopt},
      {"", std::nullopt}, {"big", std::nullopt}, {0, std::nullopt}, {1e12, 32768},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(chunk_size_setting(value), expected) << value.dump();
  }
}

// Without a usable device every sound is refused with a record, and the client goes on.
TEST_F(sound_player, without_an_audio_device_every_sound_is_refused_with_a_record) {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  SoundPlayer& player = make();
  EXPECT_FALSE(mixer_->is_enabled());
  EXPECT_EQ(player.play_sound("sounds/misc/door.wav").result, R::no_mixer);
  EXPECT_FALSE(player.preload_sound("sounds/misc/door.wav"));
  const std::string log = errors();
  EXPECT_EQ(count_of(log, "Audio init failed: "), 3u);
  EXPECT_EQ(count_of(log, "Mixer not initialized; cannot play sound.\nplay_sound\n"), 1u);
  TearDown();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  setenv("SDL_AUDIODRIVER", "disk", 1);
}

}  // namespace
}  // namespace quorinth
