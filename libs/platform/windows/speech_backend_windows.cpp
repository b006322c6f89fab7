/*
 * Makes the Windows screen reader bridge, default-constructed, the speech back end behind the
 * shared factory.
 */
#include "platform/speech_backend_factory.h"
#include "platform/windows/screen_reader_bridge.h"

namespace quorinth::platform {

std::shared_ptr<SpeechBackend> make_speech_backend() {
  return std::make_shared<windows::ScreenReaderBridge>();
}

}  // namespace quorinth::platform
