#pragma once
// The speech back end of the operating system the client was built for.

#include <memory>

#include "core/speech/speech_backend.h"

namespace quorinth::platform {

// Nothing where this system has no back end: the client is then silent. Throws when the back
// end exists but cannot be made now; the caller tries again later.
std::shared_ptr<SpeechBackend> make_speech_backend();

}  // namespace quorinth::platform
