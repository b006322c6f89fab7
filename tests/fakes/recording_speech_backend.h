#pragma once
// A speech back end that remembers what it was asked to say, in order, from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/speech/speech_backend.h"

namespace quorinth::testing {

class RecordingSpeechBackend final : public SpeechBackend {
 public:
  struct Said {
    std::string text;
    bool interrupt;
    friend bool operator==(const Said&, const Said&) = default;
  };

  bool speak(const std::string& text, bool interrupt) override {
    std::lock_guard lock(mutex_);
    said_.push_back(Said{text, interrupt});
    if (on_speak) on_speak(text);
    changed_.notify_all();
    return answer ? answer(text) : true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    ++stops_;
  }
  std::optional<std::string> backend() const override { return name; }

  std::vector<Said> said() const {
    std::lock_guard lock(mutex_);
    return said_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : said()) out.push_back(s.text);
    return out;
  }
  int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  // Waits, with a generous deadline, until `count` texts have been said.
  bool wait_for_count(std::size_t count, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return said_.size() >= count; });
  }

  // Set before use; called under the back end's own lock.
  std::function<bool(const std::string&)> answer;
  std::function<void(const std::string&)> on_speak;
  std::optional<std::string> name;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Said> said_;
  int stops_ = 0;
};

}  // namespace quorinth::testing
