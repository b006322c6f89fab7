// The macOS speech port (platform/macos/avspeech_system.mm) run for real against GNUstep's
// Foundation, with stand-ins for AVFoundation's speech classes: the VoiceOver queue, the
// facade and the Control-key monitor drive it exactly as on macOS, through NSClassFromString,
// NSRunLoop and the Objective-C messages.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "avspeech_standins.h"
#include "core/speech/accessible_speech.h"
#include "core/speech/control_key_monitor.h"
#include "core/speech/voiceover_state.h"
#include "error_log_capture.h"
#include "fake_event_tap.h"
#include "manual_clock.h"
#include "platform/macos/avspeech_system.h"

// Read by the sanitizers as the program starts. GNUstep's runtime keeps what it builds once for
// the life of the process: its class tables, what its classes make as they are first used
// (done in prepare_threads), and the run loop of each thread that Foundation did not start. Its libraries keep no frame pointers, so only whole stacks show whose an
// allocation is; everything the port itself makes is still checked.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// GNUstep takes its own locks in both orders as it becomes multi-threaded; ThreadSanitizer sees
// them, not the code that makes them safe.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgnustep-base.so\n"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:class_addMethod\nleak:__objc_exec_class\nleak:run_loop_for\nleak:prepare_threads\n";
}

namespace quorinth {
namespace {

using namespace std::chrono_literals;

class GnustepThreads final : public ::testing::Environment {
 public:
  void SetUp() override { standins::prepare_threads(); }
};
[[maybe_unused]] auto* const gnustep_threads =
    ::testing::AddGlobalTestEnvironment(new GnustepThreads);

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The `defaults` command behind the real VoiceOver check: "1" while `on`.
class VoiceOverSetting {
 public:
  VoiceOverState& state() { return state_; }
  std::atomic<bool> on{true};
  std::atomic<int> runs{0};
  testing::ManualClock clock;

 private:
  VoiceOverState state_{true,
                        [this](const std::vector<std::string>&, std::chrono::milliseconds) {
                          ++runs;
                          return TimedCommandResult{TimedCommandResult::Status::finished, 0,
                                                    on ? "1\n" : "0\n", "", ""};
                        },
                        clock};
};

class AvSpeechPortTest : public ::testing::Test {
 protected:
  void SetUp() override { standins::reset(100ms); }
  void TearDown() override {
    if (speech_) speech_->shutdown();
  }

  AccessibleSpeech& speech() {
    if (!speech_) {
      VoiceOverQueue::Config config;
      config.platform_kind = "mac_apple_silicon";
      config.system = platform::make_avspeech_system();
      config.voiceover_running = [this](bool force) {
        return voiceover_.state().is_voiceover_running(force);
      };
      config.rate = 0.8;  // as the client makes it
      speech_ = AccessibleSpeech::instance(std::move(config));
    }
    return *speech_;
  }

  testing::ErrorLogCapture errors_;
  VoiceOverSetting voiceover_;
  std::shared_ptr<AccessibleSpeech> speech_;
};

TEST_F(AvSpeechPortTest, texts_that_arrive_while_speaking_are_joined_into_the_next_utterance) {
  standins::reset(200ms);
  speech().speak("The door opens.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  speech().speak("Ann arrives.", false);
  speech().speak("Bob waves.", false);
  speech().speak("Cat sits.", false);
  ASSERT_TRUE(speech().queue().wait_until_done(3.0));
  EXPECT_EQ(standins::texts(),
            (std::vector<std::string>{"The door opens.", "Ann arrives. Bob waves. Cat sits."}));
  const auto first = standins::utterances().at(0);
  EXPECT_FLOAT_EQ(first.rate, 0.8f);
  EXPECT_FLOAT_EQ(first.pitch, 1.0f);
  EXPECT_FLOAT_EQ(first.volume, 1.0f);
  EXPECT_EQ(first.pre_delay, 0.0);
  EXPECT_EQ(first.post_delay, 0.0);
  EXPECT_EQ(first.voice_id, "") << "the system voice";
  EXPECT_EQ(standins::live_utterances(), 1) << "only the synthesiser's current one is kept";
}

TEST_F(AvSpeechPortTest, control_pressed_elsewhere_stops_speech_twice_from_two_threads) {
  standins::reset(10s);
  auto taps = std::make_shared<testing::FakeTapSystem>();
  testing::ManualClock clock;
  ControlKeyStop stop_rule(clock);
  std::vector<std::function<void()>> posted;
  std::mutex posted_mutex;
  MacControlKeyMonitor::Hooks hooks;
  hooks.interrupt_speech = [this] { speech().stop(); };
  hooks.post_to_interface_thread = [&](std::function<void()> work) {
    std::lock_guard lock(posted_mutex);
    posted.push_back(std::move(work));
  };
  hooks.console_line = [](const std::string&) {};
  MacControlKeyMonitor monitor(taps, stop_rule, hooks);
  monitor.start();

  speech().speak("A long description of the hall.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  speech().speak("Waiting one.", false);
  speech().speak("Waiting two.", false);
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(taps->deliver({true}));
  {
    // The interface thread's turn: the posted second stop.
    std::lock_guard lock(posted_mutex);
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
  }
  ASSERT_TRUE(speech().queue().wait_until_done(2.0));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s) << "not the utterance's ten seconds";
  EXPECT_EQ(standins::texts(), std::vector<std::string>{"A long description of the hall."})
      << "what waited is dropped";
  const auto stops = standins::stops();
  std::set<std::thread::id> threads;
  for (const auto& stop : stops) {
    EXPECT_EQ(stop.boundary, 0) << "AVSpeechBoundaryImmediate";
    threads.insert(stop.thread);
  }
  EXPECT_GE(stops.size(), 4u) << "two stops, each telling the synthesiser twice";
  EXPECT_TRUE(threads.count(taps->monitor_thread)) << "once from the monitor's own thread";
  EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "once from the interface thread";
  monitor.stop();

  speech().speak("Heard after the stop.", false);
  ASSERT_TRUE(standins::wait_for_utterances(2));
}

TEST_F(AvSpeechPortTest, with_voiceover_off_texts_are_dropped_and_on_again_within_the_cache) {
  voiceover_.on = false;
  speech().speak("Nobody hears this.", false);
  ASSERT_TRUE(speech().queue().wait_until_done(1.0));
  EXPECT_TRUE(standins::texts().empty());
  voiceover_.on = true;
  speech().speak("Still off for the cached moment.", false);
  voiceover_.clock.advance(0.15);
  speech().speak("Heard.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  ASSERT_TRUE(speech().queue().wait_until_done(2.0));
  EXPECT_EQ(standins::texts(), std::vector<std::string>{"Heard."});

  // Switched off while a text waits: the worker's own check, made before each utterance,
  // drops it.
  standins::reset(300ms);
  speech().speak("Playing.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  speech().speak("Dropped by the worker.", false);
  voiceover_.on = false;
  ASSERT_TRUE(speech().queue().wait_until_done(2.0));
  EXPECT_EQ(standins::texts(), std::vector<std::string>{"Playing."});
}

TEST_F(AvSpeechPortTest, a_new_rate_pitch_volume_and_voice_apply_to_the_next_utterance) {
  standins::reset(200ms);
  EXPECT_EQ(speech().list_voices(),
            (std::vector<SpeechVoice>{{"Ava", "com.apple.voice.Ava", "en-US"},
                                      {"Thomas", "com.apple.voice.Thomas", "fr-FR"}}));
  speech().speak("Before.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  speech().set_rate(0.3);
  speech().set_pitch(1.5);
  speech().set_volume(0.4);
  EXPECT_TRUE(speech().set_voice("com.apple.voice.Thomas"));
  EXPECT_FALSE(speech().set_voice("com.apple.voice.Nobody"));
  speech().speak("After.", false);
  ASSERT_TRUE(speech().queue().wait_until_done(3.0));
  auto spoken = standins::utterances();
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_FLOAT_EQ(spoken[0].rate, 0.8f);
  EXPECT_EQ(spoken[0].voice_id, "");
  EXPECT_FLOAT_EQ(spoken[1].rate, 0.3f);
  EXPECT_FLOAT_EQ(spoken[1].pitch, 1.5f);
  EXPECT_FLOAT_EQ(spoken[1].volume, 0.4f);
  EXPECT_EQ(spoken[1].voice_id, "com.apple.voice.Thomas");
  EXPECT_EQ(errors_.count("[VoiceOverQueue] Voice not found: com.apple.voice.Nobody"), 1u);

  // The chosen voice is uninstalled: the system voice speaks instead.
  standins::set_voices({{"Ava", "com.apple.voice.Ava", "en-US"}});
  speech().speak("Fallback.", false);
  ASSERT_TRUE(speech().queue().wait_until_done(3.0));
  spoken = standins::utterances();
  ASSERT_EQ(spoken.size(), 3u);
  EXPECT_EQ(spoken[2].voice_id, "");
}

TEST_F(AvSpeechPortTest, pause_waits_for_a_word_and_resume_continues) {
  standins::reset(2s);
  speech().speak("Long enough to pause.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  speech().pause();
  speech().resume();
  ASSERT_EQ(standins::pauses().size(), 1u);
  EXPECT_EQ(standins::pauses()[0].boundary, 1) << "AVSpeechBoundaryWord";
  EXPECT_EQ(standins::continues(), 1u);
  speech().stop();
}

TEST_F(AvSpeechPortTest, the_worker_sleeps_between_polls_of_an_empty_run_loop) {
  // GNUstep's run loop, with nothing attached, returns from runUntilDate: at once, as
  // macOS's does when the synthesiser attaches nothing.
  standins::reset(200ms);
  speech();
  const double idle_started = process_cpu_seconds();
  std::this_thread::sleep_for(300ms);
  const double idle_cpu = process_cpu_seconds() - idle_started;
  const double speaking_started = process_cpu_seconds();
  speech().speak("Two hundred milliseconds.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  ASSERT_TRUE(speech().queue().wait_until_done(3.0));
  const double speaking_cpu = process_cpu_seconds() - speaking_started;
  const auto polls = standins::is_speaking_calls();
  EXPECT_GE(polls, 3u);
  EXPECT_LE(polls, 30u) << "about one look per 10 ms, not hundreds of thousands";
  // A spinning worker would burn the whole interval.
  EXPECT_LT(idle_cpu, 0.1) << idle_cpu << " s of CPU in 0.3 s idle";
  EXPECT_LT(speaking_cpu, 0.1) << speaking_cpu << " s of CPU while speaking";
}

TEST_F(AvSpeechPortTest, shutdown_ends_a_long_utterance_and_releases_the_synthesiser) {
  standins::reset(10s);
  speech().speak("Ten seconds of speech.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  EXPECT_EQ(standins::live_synthesizers(), 1);
  const auto started = std::chrono::steady_clock::now();
  speech_->shutdown();
  speech_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(standins::live_synthesizers(), 0);
  EXPECT_EQ(standins::live_utterances(), 0);
  EXPECT_GE(standins::stops().size(), 2u);
}

TEST_F(AvSpeechPortTest, a_text_the_system_refuses_is_logged_and_the_next_one_spoken) {
  speech().speak("\xff\xfe not UTF-8", false);
  speech().queue().wait_until_done(1.0);
  speech().speak("raise", false);
  speech().queue().wait_until_done(1.0);
  speech().speak("Fine again.", false);
  ASSERT_TRUE(standins::wait_for_utterances(1));
  EXPECT_EQ(standins::texts(), std::vector<std::string>{"Fine again."});
  EXPECT_EQ(errors_.count("[VoiceOverQueue] speak error: the text is not UTF-8"), 1u);
  EXPECT_EQ(errors_.count("[VoiceOverQueue] speak error: speakUtterance raised an Objective-C "
                          "exception"),
            1u);
}

}  // namespace
}  // namespace quorinth
