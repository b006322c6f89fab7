// macOS speaks with the system synthesiser while VoiceOver is on, through the one facade of the
// process.

#include <utility>

#include "core/app/app_paths.h"
#include "core/speech/accessible_speech.h"
#include "core/speech/voiceover_state.h"
#include "platform/macos/avspeech_system.h"
#include "platform/speech_backend_factory.h"

namespace quorinth::platform {

std::shared_ptr<SpeechBackend> make_speech_backend() {
  VoiceOverQueue::Config config;
  config.platform_kind = get_platform_kind();
  config.system = make_avspeech_system();
  config.voiceover_running = [](bool force_refresh) { return is_voiceover_running(force_refresh); };
  // The stored voice settings are applied right after.
  config.rate = 0.8;
  return AccessibleSpeech::instance(std::move(config));
}

}  // namespace quorinth::platform
