#pragma once
// The system's speech synthesiser as the VoiceOver queue drives it. The macOS layer implements
// this over AVFoundation (platform/macos/avspeech_system.h); tests implement it with stand-ins.
//
// Threads: a SpeechSynthesizer is made on the queue's worker thread and used there, except
// stop_immediately and is_speaking, which may also come from any other thread at the same time.
// The voice look-ups of SpeechSynthesisSystem may come from any thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/speech/voice_controls.h"

namespace quorinth {

struct Utterance {
  std::string text;
  double rate = 0.0;
  double pitch = 1.0;
  double volume = 1.0;
  // Used when the system knows it; otherwise the system voice speaks.
  std::optional<std::string> voice_id;
};

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // Starts one utterance, with no delay before or after it, and returns.
  virtual void speak(const Utterance& utterance) = 0;
  virtual void stop_immediately() = 0;
  virtual void pause_after_word() = 0;
  virtual void continue_speaking() = 0;
  virtual bool is_speaking() = 0;
  // Lets the synthesiser do the work it does on the calling thread's run loop, for at most
  // `seconds`. It may return at once, when nothing is attached to the loop.
  virtual void run_loop_for(double seconds) = 0;
};

class SpeechSynthesisSystem {
 public:
  virtual ~SpeechSynthesisSystem() = default;
  // Called on the thread that will use it; throws when it cannot be made.
  virtual std::unique_ptr<SpeechSynthesizer> create_synthesizer() = 0;
  virtual bool has_voice(const std::string& voice_id) = 0;
  virtual std::vector<SpeechVoice> voices() = 0;
};

}  // namespace quorinth
