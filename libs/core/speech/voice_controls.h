#pragma once
// The voice settings a speech back end may offer beside speaking: which system voice, and the
// rate, pitch and volume of what it says. Only the macOS back end has them; the player's
// VoiceOver commands reach it through SpeechBackend::voice_controls(). New values apply from
// the next utterance. Interface thread.

#include <string>
#include <vector>

namespace quorinth {

struct SpeechVoice {
  std::string name;
  std::string id;  // the system's identifier of the voice
  std::string language;
  bool operator==(const SpeechVoice&) const = default;
};

class VoiceControls {
 public:
  virtual ~VoiceControls() = default;
  // True when the system has the voice and it was taken.
  virtual bool set_voice(const std::string& voice_id) = 0;
  virtual void set_rate(double rate) = 0;
  virtual void set_pitch(double pitch) = 0;
  virtual void set_volume(double volume) = 0;
  // Every system voice in the system's order; empty when they cannot be had.
  virtual std::vector<SpeechVoice> list_voices() = 0;
};

}  // namespace quorinth
