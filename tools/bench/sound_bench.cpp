// Figures for the road of a server's sound request: from the line reaching the dispatch to the
// play call, for a sound in the cache and for the first play of an uncached short Ogg; how long
// the interface thread is held by a burst of 1,000 sound lines; and what the first sound after
// silence pays to open the device again (it is closed while nothing plays). The device is
// SDL's silent one unless SDL_AUDIODRIVER says otherwise.
//
//   cmake --preset release && cmake --build --preset release --target sound_bench
//   build/release/tools/bench/sound_bench

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/net/client_command_parser.h"
#include "core/sound/audio_mixer.h"
#include "core/sound/sound_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorinth::PlayOutcome;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  std::printf("%-44s n=%zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, samples.size(),
              at(0.5), at(0.99), samples.back());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const fs::path dir = fs::temp_directory_path() / ("quorinth-sound-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  quorinth::install_process_facts({dir / "quorinth", "Linux", "x86_64"});
  quorinth::set_error_log_directory(dir);
  const std::string make = std::string("python3 '") + QUORINTH_SOURCE_DIR +
                           "/tools/test_server/make_demo_sounds.py' '" + dir.string() + "'";
  if (std::system(make.c_str()) != 0 || !fs::exists(dir / "sounds/Misc/Prompt.ogg")) {
    std::fprintf(stderr, "could not make the sounds (needs python3 and oggenc)\n");
    return 1;
  }

  // A short idle time, so that the figure for a sound after silence takes seconds, not minutes;
  // the sounds of the other figures follow each other closely enough to keep the device open.
  quorinth::AudioMixer::Hooks mixer_hooks;
  mixer_hooks.idle_after = std::chrono::milliseconds(200);
  mixer_hooks.idle_action = quorinth::AudioMixer::IdleAction::close;
  quorinth::AudioMixer mixer(mixer_hooks);
  quorinth::SoundPlayer player(mixer, {dir, quorinth::get_platform_kind(), 256, 512},
                               {[] { return quorinth::SoundSettings{true, true, true, 0.0}; },
                                [] { return false; }});
  std::mutex mutex;
  std::condition_variable done;
  Clock::time_point arrived;
  std::vector<double> latencies;
  std::size_t played = 0;
  bool record = true;
  quorinth::client_parser::Hooks hooks;
  hooks.play_sound = [&](const fs::path& file) {
    player.play_sound(file.string());
    std::lock_guard lock(mutex);
    if (record) latencies.push_back(ms(Clock::now() - arrived));
    ++played;
    done.notify_all();
  };
  auto parser_owner = std::make_unique<quorinth::client_parser>(hooks);
  quorinth::client_parser& parser = *parser_owner;

  auto one = [&](const char* line) {
    {
      std::lock_guard lock(mutex);
      arrived = Clock::now();
    }
    const std::size_t before = played;
    parser.process_client_command(line);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return played > before; });
  };

  one("#$#client | sound_path | sounds/demo/step.wav");  // into the cache
  latencies.clear();
  for (int i = 0; i < 300; ++i) one("#$#client | sound_path | sounds/demo/step.wav");
  report("line to play call, cached WAV", latencies);

  latencies.clear();
  for (int i = 0; i < 100; ++i) {
    player.clear_cache();
    one("#$#client | sound_path | Sounds/Misc/Prompt.ogg");
  }
  report("line to play call, first play of a short Ogg", latencies);

  // After silence the device is closed; the first sound opens it again before it starts.
  latencies.clear();
  for (int i = 0; i < 30; ++i) {
    while (mixer.device_open()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    one("#$#client | sound_path | sounds/demo/step.wav");
  }
  report("line to play call, cached WAV after silence", latencies);

  // The interface thread's share of a burst: the dispatch of each line, which queues and returns.
  {
    std::lock_guard lock(mutex);
    record = false;
  }
  std::vector<double> per_line;
  const std::size_t before = played;
  const auto burst_start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    parser.process_client_command("#$#client | sound_path | sounds/demo/chime.wav");
    per_line.push_back(ms(Clock::now() - start));
  }
  const double burst = ms(Clock::now() - burst_start);
  report("dispatch of one sound line in a burst", per_line);
  std::printf("%-44s %.3f ms for 1000 lines (a drain turn takes at most 100 batches)\n",
              "interface thread, whole burst", burst);
  {
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::seconds(30), [&] { return played >= before + 256; });
    std::printf("%-44s %zu started, the rest dropped by the full queue\n", "burst sounds",
                played - before);
  }
  parser_owner.reset();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
