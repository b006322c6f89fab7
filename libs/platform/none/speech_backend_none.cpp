/*
 * Supplies no speech back end; callers receive a null pointer.
 */
#include "platform/speech_backend_factory.h"

namespace quorinth::platform {

std::shared_ptr<SpeechBackend> make_speech_backend() { return nullptr; }

}  // namespace quorinth::platform
