#pragma once
// The macOS system synthesiser (AVFoundation's AVSpeechSynthesizer) behind the VoiceOver
// queue. The classes are found by name at run time, so the same file drives the system's
// classes on macOS and, in the tests on Linux, stand-ins that answer the same messages.

#include <memory>

#include "core/speech/speech_synthesizer.h"

namespace quorinth::platform {

// Throws when the speech classes cannot be found.
std::shared_ptr<SpeechSynthesisSystem> make_avspeech_system();

}  // namespace quorinth::platform
