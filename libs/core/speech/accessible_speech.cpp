#include "core/speech/accessible_speech.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace quorinth {
namespace {

std::mutex& instance_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: the facade's worker lives until the process ends, as a daemon would, and
// must not be torn down by the exit's static destructors while it may still be speaking.
std::shared_ptr<AccessibleSpeech>& instance_slot() {
  static auto* slot = new std::shared_ptr<AccessibleSpeech>();
  return *slot;
}

}  // namespace

std::shared_ptr<AccessibleSpeech> AccessibleSpeech::instance(VoiceOverQueue::Config config) {
  std::lock_guard lock(instance_mutex());
  auto& slot = instance_slot();
  if (slot) return slot;
  if (config.platform_kind.find("mac") == std::string::npos) {
    throw std::runtime_error("macOS only");
  }
  slot = std::shared_ptr<AccessibleSpeech>(new AccessibleSpeech(std::move(config)));
  return slot;
}

AccessibleSpeech::AccessibleSpeech(VoiceOverQueue::Config config)
    : queue_(std::make_unique<VoiceOverQueue>(std::move(config))) {}

bool AccessibleSpeech::speak(const std::string& text, bool interrupt) {
  queue_->speak(text, interrupt);
  return true;
}

void AccessibleSpeech::stop() { queue_->stop(true); }
bool AccessibleSpeech::set_voice(const std::string& voice_id) { return queue_->set_voice(voice_id); }
void AccessibleSpeech::set_rate(double rate) { queue_->set_rate(rate); }
void AccessibleSpeech::set_pitch(double pitch) { queue_->set_pitch(pitch); }
void AccessibleSpeech::set_volume(double volume) { queue_->set_volume(volume); }
std::vector<SpeechVoice> AccessibleSpeech::list_voices() { return queue_->list_voices(); }
void AccessibleSpeech::pause() { queue_->pause(); }
void AccessibleSpeech::resume() { queue_->resume(); }

void AccessibleSpeech::shutdown() {
  queue_->shutdown();
  // Released after the lock: this may be the last reference to the facade.
  std::shared_ptr<AccessibleSpeech> forgotten;
  std::lock_guard lock(instance_mutex());
  auto& slot = instance_slot();
  if (slot.get() == this) forgotten = std::move(slot);
}

}  // namespace quorinth
