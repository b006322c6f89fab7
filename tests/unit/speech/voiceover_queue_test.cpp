#include "core/speech/voiceover_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/speech/accessible_speech.h"
#include "error_log_capture.h"
#include "fake_synthesizer.h"

namespace quorinth {
namespace {

using namespace std::chrono_literals;
using testing::FakeSynthesisSystem;

// VoiceOver's state as the queue asks for it: cached for speak, forced for each utterance.
struct VoiceOverSwitch {
  std::atomic<bool> cached_on{true};
  std::atomic<bool> fresh_on{true};
  std::atomic<int> forced_checks{0};
  bool operator()(bool force) {
    if (!force) return cached_on;
    ++forced_checks;
    return fresh_on;
  }
};

class VoiceOverQueueTest : public ::testing::Test {
 protected:
  VoiceOverQueue::Config config() {
    VoiceOverQueue::Config c;
    c.platform_kind = "mac_apple_silicon";
    c.system = system_;
    c.voiceover_running = [this](bool force) { return voiceover_(force); };
    return c;
  }

  testing::ErrorLogCapture errors_;
  std::shared_ptr<FakeSynthesisSystem> system_ = std::make_shared<FakeSynthesisSystem>();
  VoiceOverSwitch voiceover_;
};

TEST_F(VoiceOverQueueTest, texts_arriving_during_an_utterance_become_the_next_one) {
  system_->duration = 200ms;
  VoiceOverQueue queue(config());
  queue.speak("one");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.speak("two");
  queue.speak("three");
  queue.speak("four");
  ASSERT_TRUE(queue.wait_until_done(3.0));
  EXPECT_EQ(system_->texts(), (std::vector<std::string>{"one", "two three four"}));
  EXPECT_EQ(voiceover_.forced_checks, 2) << "one fresh VoiceOver check per utterance";
  EXPECT_NE(system_->calls().created_on, std::this_thread::get_id())
      << "the synthesiser is made on the worker thread";
}

TEST_F(VoiceOverQueueTest, nothing_is_spoken_while_voiceover_is_off_or_the_text_is_blank) {
  VoiceOverQueue queue(config());
  voiceover_.cached_on = false;
  queue.speak("dropped while off");
  voiceover_.cached_on = true;
  queue.speak("  \t ");
  queue.speak("");
  // Turned off after speak took the text: the worker's fresh check drops it too.
  voiceover_.fresh_on = false;
  queue.speak("dropped by the worker");
  ASSERT_TRUE(queue.wait_until_done(2.0));
  EXPECT_TRUE(system_->texts().empty());
  voiceover_.fresh_on = true;
  queue.speak("heard");
  ASSERT_TRUE(queue.wait_until_done(2.0));
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"heard"});
}

TEST_F(VoiceOverQueueTest, stop_from_another_thread_cuts_the_utterance_and_drops_the_queue) {
  system_->duration = 5s;
  VoiceOverQueue queue(config());
  queue.speak("long");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.speak("waiting 1");
  queue.speak("waiting 2");
  std::thread::id stopper;
  const auto started = std::chrono::steady_clock::now();
  std::thread([&] {
    stopper = std::this_thread::get_id();
    queue.stop();
  }).join();
  ASSERT_TRUE(queue.wait_until_done(2.0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  const auto calls = system_->calls();
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"long"});
  EXPECT_GE(calls.stops, 2u) << "told twice at once by the caller";
  EXPECT_TRUE(calls.stop_threads.count(stopper));
  // The stop does not linger: the next text is spoken.
  queue.speak("after");
  ASSERT_TRUE(system_->wait_for_utterances(2));
  EXPECT_EQ(system_->texts().back(), "after");
}

TEST_F(VoiceOverQueueTest, an_interrupting_text_replaces_what_plays_and_what_waits) {
  system_->duration = 5s;
  VoiceOverQueue queue(config());
  queue.speak("long");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.speak("stale");
  queue.speak("now", true);
  ASSERT_TRUE(system_->wait_for_utterances(2));
  EXPECT_EQ(system_->texts(), (std::vector<std::string>{"long", "now"}));
  queue.stop();
}

TEST_F(VoiceOverQueueTest, a_stop_while_idle_does_not_swallow_the_next_text) {
  VoiceOverQueue queue(config());
  queue.stop();
  queue.speak("kept");
  ASSERT_TRUE(queue.wait_until_done(2.0));
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"kept"});
}

TEST_F(VoiceOverQueueTest, settings_changed_while_speaking_apply_to_the_next_utterance) {
  system_->duration = 200ms;
  VoiceOverQueue queue(config());
  EXPECT_DOUBLE_EQ(queue.rate(), VoiceOverQueue::DEFAULT_RATE);
  queue.speak("first");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.set_rate(0.3);
  queue.set_pitch(3.0);
  queue.set_volume(-1.0);
  EXPECT_TRUE(queue.set_voice("voice.yuna"));
  queue.speak("second");
  ASSERT_TRUE(queue.wait_until_done(3.0));
  const auto utterances = system_->calls().utterances;
  ASSERT_EQ(utterances.size(), 2u);
  EXPECT_DOUBLE_EQ(utterances[0].rate, 0.7);
  EXPECT_DOUBLE_EQ(utterances[0].pitch, 1.0);
  EXPECT_DOUBLE_EQ(utterances[0].volume, 1.0);
  EXPECT_FALSE(utterances[0].voice_id);
  EXPECT_DOUBLE_EQ(utterances[1].rate, 0.3);
  EXPECT_DOUBLE_EQ(utterances[1].pitch, 2.0);
  EXPECT_DOUBLE_EQ(utterances[1].volume, 0.0);
  EXPECT_EQ(utterances[1].voice_id, "voice.yuna");
}

TEST_F(VoiceOverQueueTest, refused_settings_keep_the_old_value_and_are_logged) {
  VoiceOverQueue queue(config());
  queue.set_rate(0.0);
  queue.set_rate(-2.0);
  EXPECT_DOUBLE_EQ(queue.rate(), 0.7);
  EXPECT_FALSE(queue.set_voice("voice.gone"));
  EXPECT_EQ(queue.voice_id(), std::nullopt);
  EXPECT_EQ(errors_.count("[VoiceOverQueue] set_rate error: Rate must be > 0"), 2u);
  EXPECT_EQ(errors_.count("[VoiceOverQueue] Voice not found: voice.gone"), 1u);
  EXPECT_EQ(errors_.count("speech"), 3u) << "every entry carries the source";
  EXPECT_EQ(queue.list_voices(), system_->known_voices);
}

TEST_F(VoiceOverQueueTest, the_worker_waits_between_polls_instead_of_spinning) {
  // The fake's run loop returns at once, as one with nothing attached does.
  system_->duration = 200ms;
  VoiceOverQueue queue(config());
  std::this_thread::sleep_for(200ms);
  const auto idle = system_->calls();
  queue.speak("two hundred milliseconds");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  ASSERT_TRUE(queue.wait_until_done(3.0));
  const auto spoken = system_->calls();
  // About 10 idle pumps in 200 ms at one per 20 ms, about 20 looks at one per 10 ms.
  EXPECT_GE(idle.run_loop, 3u);
  EXPECT_LE(idle.run_loop, 15u);
  EXPECT_GE(spoken.is_speaking, 3u);
  EXPECT_LE(spoken.is_speaking, 30u);
  EXPECT_LE(spoken.run_loop - idle.run_loop, 45u);
}

TEST_F(VoiceOverQueueTest, shutdown_ends_the_worker_during_a_long_utterance) {
  system_->duration = 10s;
  VoiceOverQueue queue(config());
  queue.speak("ten seconds");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.speak("never");
  const auto started = std::chrono::steady_clock::now();
  queue.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "well inside the 3 s limit";
  EXPECT_FALSE(system_->speaking());
  const auto polls = system_->calls().is_speaking;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(system_->calls().is_speaking, polls) << "the worker has ended";
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"ten seconds"});
}

TEST_F(VoiceOverQueueTest, texts_wait_for_a_synthesiser_that_is_late) {
  system_->hold_creation = true;
  auto c = config();
  c.ready_timeout_seconds = 0.05;
  VoiceOverQueue queue(std::move(c));
  EXPECT_EQ(errors_.count("[VoiceOverQueue] WARNING: synth not ready after 0.05s"), 1u);
  queue.speak("early");
  system_->release_creation();
  ASSERT_TRUE(system_->wait_for_utterances(1));
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"early"});
}

TEST_F(VoiceOverQueueTest, construction_fails_off_macos_and_without_a_synthesiser) {
  auto other = config();
  other.platform_kind = "other_linux_x86_64";
  try {
    VoiceOverQueue queue(std::move(other));
    ADD_FAILURE() << "made off macOS";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VoiceOverQueue is macOS only.");
  }
  system_->create_error = "AVSpeechSynthesizer is missing";
  try {
    VoiceOverQueue queue(config());
    ADD_FAILURE() << "made without a synthesiser";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "AVSpeechSynthesizer is missing");
  }
  system_->create_error.clear();
  system_->voices_error = "no voices";
  EXPECT_TRUE(VoiceOverQueue(config()).list_voices().empty());
  EXPECT_EQ(errors_.count("[VoiceOverQueue] list_voices error: no voices"), 1u);
}

TEST_F(VoiceOverQueueTest, wait_until_done_gives_up_at_its_time_out) {
  system_->duration = 2s;
  VoiceOverQueue queue(config());
  queue.speak("long");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  EXPECT_FALSE(queue.wait_until_done(0.1));
  EXPECT_TRUE(queue.is_speaking());
  queue.stop();
  EXPECT_TRUE(queue.wait_until_done(1.0));
}

TEST_F(VoiceOverQueueTest, pause_and_resume_reach_the_synthesiser_only_while_voiceover_is_on) {
  system_->duration = 2s;
  VoiceOverQueue queue(config());
  queue.pause();
  EXPECT_EQ(system_->calls().pauses, 0u) << "nothing is spoken";
  queue.speak("long");
  ASSERT_TRUE(system_->wait_for_utterances(1));
  queue.pause();
  queue.resume();
  voiceover_.cached_on = false;
  queue.pause();
  queue.resume();
  const auto calls = system_->calls();
  EXPECT_EQ(calls.pauses, 1u);
  EXPECT_EQ(calls.continues, 1u);
  queue.stop();
}

TEST_F(VoiceOverQueueTest, the_facade_is_one_per_process_until_shut_down) {
  auto first = AccessibleSpeech::instance(config());
  auto other_system = std::make_shared<FakeSynthesisSystem>();
  auto c = config();
  c.system = other_system;
  c.rate = 0.2;
  auto second = AccessibleSpeech::instance(std::move(c));
  EXPECT_EQ(first, second);
  EXPECT_DOUBLE_EQ(first->queue().rate(), VoiceOverQueue::DEFAULT_RATE)
      << "only the first construction's arguments count";
  EXPECT_EQ(first->voice_controls(), first.get());
  first->speak("through the facade", false);
  ASSERT_TRUE(first->queue().wait_until_done(2.0));
  EXPECT_EQ(system_->texts(), std::vector<std::string>{"through the facade"});
  first->shutdown();
  auto third = AccessibleSpeech::instance(config());
  EXPECT_NE(third, first);
  third->shutdown();

  auto elsewhere = config();
  elsewhere.platform_kind = "windows";
  try {
    AccessibleSpeech::instance(std::move(elsewhere));
    ADD_FAILURE() << "made off macOS";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "macOS only");
  }
}

}  // namespace
}  // namespace quorinth
