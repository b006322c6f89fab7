#pragma once
// The macOS speech back end: one facade per process over one VoiceOverQueue. Every
// construction answers the same object, so the start-up code, speech routing and the voice
// commands all reach the same queue and the same worker.
//
// Threads: as VoiceOverQueue; instance() takes a process-wide lock while it makes the facade.

#include <memory>
#include <string>
#include <vector>

#include "core/speech/speech_backend.h"
#include "core/speech/voice_controls.h"
#include "core/speech/voiceover_queue.h"

namespace quorinth {

class AccessibleSpeech final : public SpeechBackend, public VoiceControls {
 public:
  // The first call makes the facade and its queue from `config`; later calls answer the same
  // object and ignore theirs. Throws "macOS only" off macOS, and whatever the queue throws.
  static std::shared_ptr<AccessibleSpeech> instance(VoiceOverQueue::Config config);

  bool speak(const std::string& text, bool interrupt) override;
  void stop() override;
  VoiceControls* voice_controls() override { return this; }

  bool set_voice(const std::string& voice_id) override;
  void set_rate(double rate) override;
  void set_pitch(double pitch) override;
  void set_volume(double volume) override;
  std::vector<SpeechVoice> list_voices() override;

  // Not used by the client, which keeps the facade for the whole run.
  void pause();
  void resume();
  // Ends the queue's worker and forgets the single instance; the next instance() makes anew.
  void shutdown();

  VoiceOverQueue& queue() { return *queue_; }

 private:
  explicit AccessibleSpeech(VoiceOverQueue::Config config);
  std::unique_ptr<VoiceOverQueue> queue_;
};

}  // namespace quorinth
