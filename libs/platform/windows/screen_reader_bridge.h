#pragma once
// The speech back end on Windows: speaks through whichever screen reader the player runs, so
// speech comes in the player's own voice, rate and verbosity. Six back ends in a fixed order
// of preference; the first that loads and is available is kept while it works, and a failure
// starts a new search. A watcher thread drops a back end whose process has gone away; it never
// selects one, the next speak or stop does.
//
// Threads: construction and speak() on the speech worker, stop() on the interface thread, the
// watcher "ScreenReaderBackendWatcher" on its own. All of them serialise on one reentrant lock;
// COM is joined on each thread that uses it. Failures go to the error log, never to the caller.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/speech/speech_backend.h"

namespace quorinth::platform::windows {

class ScreenReaderBridge final : public SpeechBackend {
 public:
  static inline const std::vector<std::string> DEFAULT_ORDER = {
      "zdsr", "dolphin", "nvda", "jaws", "window_eyes", "narrator"};
  static constexpr double WATCH_INTERVAL_SECONDS = 0.35;
  static constexpr double JAWS_PROCESS_CACHE_SECONDS = 5.0;

  struct Options {
    std::vector<std::string> prefer = DEFAULT_ORDER;
    std::optional<std::filesystem::path> zdsr_dll_path;
    std::optional<std::filesystem::path> nvda_dll_path;
    std::optional<std::filesystem::path> dolphin_dll_path;  // accepted, never used
    bool autoload = true;
  };

  ScreenReaderBridge();
  explicit ScreenReaderBridge(Options options);
  ~ScreenReaderBridge() override;
  ScreenReaderBridge(const ScreenReaderBridge&) = delete;
  ScreenReaderBridge& operator=(const ScreenReaderBridge&) = delete;

  bool speak(const std::string& text, bool interrupt) override;
  // The answer of the interface's stop(): true when the selected reader was silenced.
  bool stop_speech();
  void stop() override { stop_speech(); }
  // Selects afresh; the chosen back end's name, or nothing.
  std::optional<std::string> refresh();
  std::optional<std::string> backend() const override;

  void start_backend_watcher(double interval = WATCH_INTERVAL_SECONDS);
  void stop_backend_watcher() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorinth::platform::windows
