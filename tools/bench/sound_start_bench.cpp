// How soon a sound is heard after a silence: from a server's sound line reaching the dispatch
// to the first sample above silence in what the sound server plays, after 10 s without sound,
// with the audio device paused while idle (the client's way) against closed while idle (the
// earlier way), side by side in one run, rounds taken in turn; and, as the yardstick of the
// recording path itself, with the device still running from a sound just before.
//
// It needs a running PulseAudio with a null sink named "null" (parec records its monitor):
// run it through tools/bench/sound_start.py, which starts one in the end-to-end sandbox.
//
//   sound_start_bench [ROUNDS] [SILENCE_SECONDS]     (default 5 rounds, 10 s)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/net/client_command_parser.h"
#include "core/sound/audio_mixer.h"
#include "core/sound/sound_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int RATE = 48000;
constexpr int CHANNELS = 2;
constexpr int THRESHOLD = 1000;  // well above the resampler's noise, far below the tone

void write_tone(const fs::path& path) {
  const int frames = RATE / 5;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(0.8 * 32767 * std::sin(i * 2 * M_PI * 440 / RATE));
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(frames * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(RATE);
  u32(RATE * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// What the sound server plays, read a millisecond at a time; the time of a sample is the time
// its block was read less the blocks' samples after it.
class Recorder {
 public:
  Recorder() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execlp("parec", "parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000",
             "--channels=2", "--latency-msec=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    pipe_ = fdopen(fds[0], "r");
    thread_ = std::thread([this] { read_loop(); });
  }
  ~Recorder() {
    stopping_ = true;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);  // the reader then meets the pipe's end
      waitpid(pid_, nullptr, 0);
    }
    if (thread_.joinable()) thread_.join();
    if (pipe_ != nullptr) std::fclose(pipe_);
  }
  bool ok() const { return pipe_ != nullptr; }

  // From now on, the first loud sample is kept.
  void arm() {
    std::lock_guard lock(mutex_);
    heard_.reset();
    armed_ = true;
  }
  std::optional<Clock::time_point> wait_heard(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return heard_.has_value(); });
    armed_ = false;
    return heard_;
  }
  Clock::time_point last_loud() {
    std::lock_guard lock(mutex_);
    return last_loud_;
  }

 private:
  void read_loop() {
    std::int16_t block[RATE / 1000 * CHANNELS];
    while (!stopping_) {
      const std::size_t got = std::fread(block, sizeof block[0], std::size(block), pipe_);
      const auto now = Clock::now();
      if (got == 0) return;
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < got; ++i) {
        if (std::abs(static_cast<int>(block[i])) <= THRESHOLD) continue;
        const auto after = static_cast<double>(got - i) / CHANNELS / RATE;
        const auto at = now - std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(after));
        last_loud_ = now;
        if (armed_ && !heard_) {
          heard_ = at;
          changed_.notify_all();
        }
      }
    }
  }

  pid_t pid_ = -1;
  FILE* pipe_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  std::optional<Clock::time_point> heard_;
  Clock::time_point last_loud_{};
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%-46s nothing heard\n", what);
    return;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("%-46s n=%zu  median %6.1f ms  min %6.1f ms  max %6.1f ms\n", what,
              samples.size(), samples[samples.size() / 2], samples.front(), samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double silence = argc > 2 ? std::atof(argv[2]) : 10.0;
  setenv("SDL_AUDIODRIVER", "pulseaudio", 0);
  const fs::path dir =
      fs::temp_directory_path() / ("quorinth-sound-start-" + std::to_string(getpid()));
  write_tone(dir / "sounds/start/tone.wav");
  quorinth::install_process_facts({dir / "quorinth", "Linux", "x86_64"});
  quorinth::set_error_log_directory(dir);
  Recorder recorder;
  if (!recorder.ok()) {
    std::fprintf(stderr, "cannot record the sound server (needs parec and a sink \"null\")\n");
    return 1;
  }

  using Action = quorinth::AudioMixer::IdleAction;
  std::vector<double> paused, closed, running;
  for (int round = 0; round < rounds; ++round) {
    for (const Action action : {Action::pause, Action::close}) {
      quorinth::AudioMixer::Hooks mixer_hooks;
      mixer_hooks.buffer_value = [] { return nlohmann::json(128); };
      mixer_hooks.idle_action = action;
      auto mixer = std::make_unique<quorinth::AudioMixer>(mixer_hooks);
      auto player = std::make_unique<quorinth::SoundPlayer>(
          *mixer, quorinth::SoundPlayer::Config{dir, "linux", 16, 128},
          quorinth::SoundPlayer::Hooks{
              [] { return quorinth::SoundSettings{true, true, true, 1.0}; },
              [] { return false; }});
      quorinth::client_parser::Hooks hooks;
      hooks.play_sound = [&player](const fs::path& file) { player->play_sound(file.string()); };
      auto parser = std::make_unique<quorinth::client_parser>(hooks);
      const auto line = "#$#client | sound_path | sounds/start/tone.wav";
      const auto heard_after = [&]() -> std::optional<double> {
        recorder.arm();
        const auto arrived = Clock::now();
        parser->process_client_command(line);
        const auto heard = recorder.wait_heard(std::chrono::seconds(5));
        if (!heard) return std::nullopt;
        return ms(*heard - arrived);
      };
      // A first sound decodes the tone and opens the way; the next, right after it ends,
      // finds the device running.
      heard_after();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (action == Action::pause) {
        if (auto t = heard_after()) running.push_back(*t);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(silence));
      const bool set_aside = action == Action::pause ? mixer->device_paused() : !mixer->device_open();
      const auto t = heard_after();
      std::printf("round %d, %s: %s%s\n", round + 1, action == Action::pause ? "paused" : "closed",
                  t ? (std::to_string(*t).substr(0, 6) + " ms").c_str() : "not heard",
                  set_aside ? "" : " (the device was not set aside)");
      if (t) (action == Action::pause ? paused : closed).push_back(*t);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      parser.reset();
      player.reset();
      mixer.reset();
    }
  }
  std::printf("\nfrom the sound line to the first sample heard:\n");
  report("device running (the recording path's own)", running);
  char label[64];
  std::snprintf(label, sizeof label, "after %.0f s of silence, device paused", silence);
  report(label, paused);
  std::snprintf(label, sizeof label, "after %.0f s of silence, device closed", silence);
  report(label, closed);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
