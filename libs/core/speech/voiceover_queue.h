#pragma once
// macOS speech: texts are spoken by the system synthesiser on a thread of its own, and only
// while VoiceOver is on. Texts that arrive while one utterance plays are joined into the next
// one, so a burst of output costs one utterance, not one per line.
//
// Threads: every operation may be called from any thread (the interface thread, and stop()
// also from the Control-key monitor). The worker "AVSpeech" makes the synthesiser and alone
// speaks through it; stop() tells the synthesiser to stop directly as well.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/speech/speech_synthesizer.h"

namespace quorinth {

class VoiceOverQueue {
 public:
  static constexpr double DEFAULT_RATE = 0.7;
  // Idle, the worker waits this long for a text, then lets the synthesiser's run loop work.
  static constexpr double IDLE_WAIT_SECONDS = 0.02;
  static constexpr double IDLE_PUMP_SECONDS = 0.005;
  // While an utterance plays, the worker looks at the synthesiser this often, never more: a
  // run loop with nothing attached returns at once, and polling it alone would spin.
  static constexpr double SPEAKING_POLL_SECONDS = 0.01;
  static constexpr double SHUTDOWN_WAIT_SECONDS = 3.0;
  static constexpr double DONE_POLL_SECONDS = 0.05;

  // is_voiceover_running(force_refresh), or a stand-in.
  using VoiceOverCheck = std::function<bool(bool force_refresh)>;

  struct Config {
    std::string platform_kind;  // tested for "mac"
    std::shared_ptr<SpeechSynthesisSystem> system;
    VoiceOverCheck voiceover_running;
    std::optional<std::string> voice_id;
    std::optional<double> rate;  // DEFAULT_RATE when none is given
    double pitch = 1.0;
    double volume = 1.0;
    double ready_timeout_seconds = 5.0;
  };

  // Starts the worker and waits for the synthesiser. Throws "VoiceOverQueue is macOS only."
  // off macOS, and the synthesiser's own error when it cannot be made. A synthesiser not ready
  // in time is logged; texts then wait for it.
  explicit VoiceOverQueue(Config config);
  ~VoiceOverQueue();
  VoiceOverQueue(const VoiceOverQueue&) = delete;
  VoiceOverQueue& operator=(const VoiceOverQueue&) = delete;

  // Blank texts, and every text while VoiceOver is off, are dropped.
  void speak(const std::string& text, bool interrupt = false);
  void stop(bool clear_queue = true);
  void set_rate(double rate);
  void set_pitch(double pitch);
  void set_volume(double volume);
  bool set_voice(const std::string& voice_id);
  std::vector<SpeechVoice> list_voices();
  void pause();
  void resume();
  bool is_speaking();
  // True once nothing waits and nothing is spoken; false when `timeout_seconds` pass first.
  bool wait_until_done(std::optional<double> timeout_seconds = std::nullopt);
  // Ends the worker, waiting for it up to SHUTDOWN_WAIT_SECONDS.
  void shutdown();

  double rate() const;
  double pitch() const;
  double volume() const;
  std::optional<std::string> voice_id() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread _thread;
};

}  // namespace quorinth
