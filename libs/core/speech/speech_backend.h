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
  // The player pressed a key in the client. A screen reader echoing keys speaks over the
  // client's lines meanwhile: a back end that says a cut line again waits for the typing to
  // pause, rather than be cut again after a syllable.
  virtual void player_typed() {}
  // The player has just sent a line to the server: the typing is over, and its answer should
  // follow the screen reader's echo of Enter at once.
  virtual void player_sent_line() {}
  // Ends a helper thread of the back end at shut-down, where it has one.
  virtual void stop_backend_watcher() {}
  // The voice, rate, pitch and volume settings, where the back end has them (macOS).
  virtual VoiceControls* voice_controls() { return nullptr; }
};

}  // namespace quorinth
