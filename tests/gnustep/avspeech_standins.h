#pragma once
// Stand-ins for AVFoundation's speech classes, so that the client's Objective-C++ port runs
// here against GNUstep's Foundation. They answer the messages the port sends, "speak" each
// utterance for a set time, and record every call for the tests to read.

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "core/speech/voice_controls.h"

namespace quorinth::standins {

struct SpokenUtterance {
  std::string text;
  float rate = 0;
  float pitch = 0;
  float volume = 0;
  double pre_delay = -1;
  double post_delay = -1;
  std::string voice_id;  // empty: the system voice
};

struct BoundaryCall {
  long boundary = -1;
  std::thread::id thread;
};

// Forgets every call; each utterance then plays for `duration`.
void reset(std::chrono::milliseconds duration = std::chrono::milliseconds(100));
void set_voices(std::vector<SpeechVoice> voices);

std::vector<SpokenUtterance> utterances();
std::vector<std::string> texts();
std::size_t is_speaking_calls();
std::vector<BoundaryCall> stops();
std::vector<BoundaryCall> pauses();
std::size_t continues();
long live_synthesizers();
long live_utterances();
// Waits up to two seconds for the n-th utterance to start.
bool wait_for_utterances(std::size_t n);

// Puts GNUstep's Foundation into its multi-threaded mode, as any program that starts an
// NSThread is on macOS.
void prepare_threads();

}  // namespace quorinth::standins
