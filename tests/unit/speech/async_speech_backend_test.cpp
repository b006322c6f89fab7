#include "core/speech/async_speech_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <algorithm>
#include <vector>

namespace quorinth {
namespace {

// A service that can be made to hang, the way a stuck speech daemon does.
class GatedBackend final : public SpeechBackend {
 public:
  bool speak(const std::string& text, bool interrupt) override {
    std::unique_lock lock(mutex);
    open_gate.wait(lock, [this] { return gate_open; });
    said.push_back(interrupt ? "!" + text : text);
    changed.notify_all();
    return true;
  }
  void stop() override { note("<stop>"); }
  void player_typed() override { note("<key>"); }
  void player_sent_line() override { note("<sent>"); }
  void note(const char* what) {
    std::lock_guard lock(mutex);
    said.push_back(what);
    changed.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex);
    gate_open = true;
    open_gate.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return said.size() >= count; });
    return said;
  }

  std::mutex mutex;
  std::condition_variable open_gate, changed;
  bool gate_open = false;
  std::vector<std::string> said;
};

TEST(async_speech_backend, never_blocks_the_caller_and_keeps_the_order) {
  auto inner = std::make_shared<GatedBackend>();
  AsyncSpeechBackend speech([inner] { return inner; });
  // The service hangs on the first text; the caller must still get through all of these.
  for (const char* text : {"one", "two", "three"}) EXPECT_TRUE(speech.speak(text, false));
  inner->open();
  EXPECT_EQ(inner->wait_for(3), (std::vector<std::string>{"one", "two", "three"}));
  // The worker has emptied the queue and sleeps: a line after the burst must still wake it.
  speech.speak("four", false);
  EXPECT_EQ(inner->wait_for(4).back(), "four");
}

// The back end tells a line said before a key from one said after it.
TEST(async_speech_backend, keys_and_sent_lines_reach_the_service_between_the_lines_around_them) {
  auto inner = std::make_shared<GatedBackend>();
  AsyncSpeechBackend speech([inner] { return inner; });
  speech.speak("before", false);
  speech.player_typed();
  speech.player_sent_line();
  speech.speak("after", false);
  inner->open();
  EXPECT_EQ(inner->wait_for(4), (std::vector<std::string>{"before", "<key>", "<sent>", "after"}));
}

TEST(async_speech_backend, an_interruption_drops_what_was_still_waiting) {
  auto inner = std::make_shared<GatedBackend>();
  AsyncSpeechBackend speech([inner] { return inner; });
  speech.speak("first", false);
  // Give the worker time to take "first" into the hanging service; the rest then queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  speech.speak("stale", false);
  speech.speak("urgent", true);
  inner->open();
  const auto said = inner->wait_for(2);
  EXPECT_EQ(said.back(), "!urgent");
  EXPECT_EQ(std::count(said.begin(), said.end(), "stale"), 0);
}

TEST(async_speech_backend, a_service_that_cannot_be_reached_leaves_the_client_silent) {
  // The worker may outlive the test body, so it shares nothing on this stack.
  AsyncSpeechBackend speech([]() -> std::shared_ptr<SpeechBackend> {
    throw std::runtime_error("no service");
  });
  EXPECT_TRUE(speech.speak("lost", false));
  speech.stop();
}

}  // namespace
}  // namespace quorinth
