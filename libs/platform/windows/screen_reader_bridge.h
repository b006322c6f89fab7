#pragma once
// The speech back end on Windows: speaks through whichever screen reader the player runs, so
// speech comes in the player's own voice, rate and verbosity. Seven back ends in a fixed order
// of preference: the readers' own libraries and automation objects, then UI Automation
// notifications, which any running reader speaks without a library beside the client, and
// last the system voice for Narrator, only while no other reader runs. The first that loads
// and is available is kept while it works, and a failure starts a new search. A watcher thread
// drops a back end whose process has gone away; it never selects one, the next speak or stop
// does.
//
// Threads: construction and speak() on the speech worker, stop() on the interface thread, the
// watcher "ScreenReaderBackendWatcher" on its own. Calls into a reader are serialised by one
// reentrant lock, but stop() never waits for it: asked while a text is on its way to a slow
// reader, the stop is made by that thread as soon as the reader returns. COM is joined on each
// thread that uses it, and each thread binds its own automation objects, used only in its own
// apartment. Failures go to the error log, never to the caller.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/speech/speech_backend.h"
#include "platform/windows/uia_notifications.h"

namespace quorinth::platform::windows {

class ScreenReaderBridge final : public SpeechBackend {
 public:
  static inline const std::vector<std::string> DEFAULT_ORDER = {
      "zdsr", "dolphin", "nvda", "jaws", "window_eyes", "uia", "narrator"};
  static constexpr double WATCH_INTERVAL_SECONDS = 0.35;
  static constexpr double JAWS_PROCESS_CACHE_SECONDS = 5.0;

  struct Options {
    std::vector<std::string> prefer = DEFAULT_ORDER;
    std::optional<std::filesystem::path> zdsr_dll_path;
    std::optional<std::filesystem::path> nvda_dll_path;
    std::optional<std::filesystem::path> dolphin_dll_path;  // accepted, never used
    // The system's UI Automation and screen reader flag; tests give stand-ins.
    UiaOperations uia = system_uia_operations();
    bool autoload = true;
  };

  ScreenReaderBridge();
  explicit ScreenReaderBridge(Options options);
  ~ScreenReaderBridge() override;
  ScreenReaderBridge(const ScreenReaderBridge&) = delete;
  ScreenReaderBridge& operator=(const ScreenReaderBridge&) = delete;

  bool speak(const std::string& text, bool interrupt) override;
  // The answer of the interface's stop(): true when the selected reader was silenced, or, when
  // another thread is talking to the reader, when one is selected and the stop is left to it.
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
