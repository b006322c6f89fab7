#pragma once
// A speech back end: the screen reader bridge, a system synthesiser, speech-dispatcher. The
// platform layer makes one; the speech router owns it for the rest of the run.
//
// Threads: with the ordered speech worker every speak call comes from the worker thread, and
// stop may come from the interface thread at the same time; a back end serialises its own calls.

#include <optional>
#include <string>

namespace quorinth {

class VoiceControls;

class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;

  // Says `text`; with `interrupt`, silences what is being said first. True when the text
  // reached the speech service.
  virtual bool speak(const std::string& text, bool interrupt) = 0;
  // Silences the current speech and drops the back end's own queue.
  virtual void stop() = 0;
  // Short name of the selected screen reader, where the back end chooses among several.
  virtual std::optional<std::string> backend() const { return std::nullopt; }
  // The player has just sent a line to the server. A screen reader echoing that key may cut in
  // a moment later, when the answer is already queued: a back end that drops what was waiting
  // when it is cut short keeps what came after this.
  virtual void player_sent_line() {}
  // Ends a helper thread of the back end at shut-down, where it has one.
  virtual void stop_backend_watcher() {}
  // The voice, rate, pitch and volume settings, where the back end has them (macOS).
  virtual VoiceControls* voice_controls() { return nullptr; }
};

}  // namespace quorinth
