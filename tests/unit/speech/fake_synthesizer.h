#pragma once
// A system synthesiser for the VoiceOver queue: every utterance "plays" for a set time, its
// run loop has nothing attached and returns at once (as an idle NSRunLoop does), and every
// call is counted, so a test sees what the queue asked for and how often.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/speech/speech_synthesizer.h"

namespace quorinth::testing {

class FakeSynthesisSystem final : public SpeechSynthesisSystem {
 public:
  using Clock = std::chrono::steady_clock;

  struct Calls {
    std::vector<Utterance> utterances;
    std::size_t is_speaking = 0;
    std::size_t run_loop = 0;
    std::size_t stops = 0;
    std::size_t pauses = 0;
    std::size_t continues = 0;
    std::set<std::thread::id> stop_threads;
    std::thread::id created_on;
  };

  // How long each utterance plays.
  std::chrono::milliseconds duration{100};
  std::vector<SpeechVoice> known_voices{{"Ava", "voice.ava", "en-US"}, {"Yuna", "voice.yuna", "ko-KR"}};
  std::string create_error;     // creation throws this when set
  std::string voices_error;     // the voice list throws this when set
  bool hold_creation = false;   // creation waits until release_creation()

  std::unique_ptr<SpeechSynthesizer> create_synthesizer() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hold_creation; });
    if (!create_error.empty()) throw std::runtime_error(create_error);
    calls_.created_on = std::this_thread::get_id();
    return std::make_unique<Synth>(*this);
  }
  bool has_voice(const std::string& voice_id) override {
    for (const auto& voice : known_voices) {
      if (voice.id == voice_id) return true;
    }
    return false;
  }
  std::vector<SpeechVoice> voices() override {
    if (!voices_error.empty()) throw std::runtime_error(voices_error);
    return known_voices;
  }

  void release_creation() {
    {
      std::lock_guard lock(mutex_);
      hold_creation = false;
    }
    changed_.notify_all();
  }

  Calls calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& u : calls_.utterances) out.push_back(u.text);
    return out;
  }
  // Waits up to two seconds for the n-th utterance to start.
  bool wait_for_utterances(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2),
                             [&] { return calls_.utterances.size() >= n; });
  }
  bool speaking() const {
    std::lock_guard lock(mutex_);
    return speaking_locked();
  }

 private:
  class Synth final : public SpeechSynthesizer {
   public:
    explicit Synth(FakeSynthesisSystem& system) : system_(system) {}
    void speak(const Utterance& utterance) override {
      {
        std::lock_guard lock(system_.mutex_);
        system_.calls_.utterances.push_back(utterance);
        system_.speaking_until_ = Clock::now() + system_.duration;
      }
      system_.changed_.notify_all();
    }
    void stop_immediately() override {
      std::lock_guard lock(system_.mutex_);
      ++system_.calls_.stops;
      system_.calls_.stop_threads.insert(std::this_thread::get_id());
      system_.speaking_until_ = Clock::time_point{};
    }
    void pause_after_word() override {
      std::lock_guard lock(system_.mutex_);
      ++system_.calls_.pauses;
    }
    void continue_speaking() override {
      std::lock_guard lock(system_.mutex_);
      ++system_.calls_.continues;
    }
    bool is_speaking() override {
      std::lock_guard lock(system_.mutex_);
      ++system_.calls_.is_speaking;
      return system_.speaking_locked();
    }
    void run_loop_for(double) override {
      std::lock_guard lock(system_.mutex_);
      ++system_.calls_.run_loop;
    }

   private:
    FakeSynthesisSystem& system_;
  };

  bool speaking_locked() const { return Clock::now() < speaking_until_; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Calls calls_;
  Clock::time_point speaking_until_{};
};

}  // namespace quorinth::testing
