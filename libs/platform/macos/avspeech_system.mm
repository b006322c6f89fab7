// Built without ARC, against Foundation alone (no AVFoundation header): every object this file
// makes it releases itself, and every call runs inside an autorelease pool of its own, because
// the queue's worker and its callers are threads that Foundation did not start.

#import <Foundation/Foundation.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos/avspeech_system.h"

// The messages sent to the speech classes, with the argument types they take.
@protocol QuorinthUtteranceMaking
- (id)initWithString:(NSString*)text;
@end

@protocol QuorinthUtterance
- (void)setRate:(float)rate;
- (void)setPitchMultiplier:(float)pitch;
- (void)setVolume:(float)volume;
- (void)setPreUtteranceDelay:(NSTimeInterval)delay;
- (void)setPostUtteranceDelay:(NSTimeInterval)delay;
- (void)setVoice:(id)voice;
@end

@protocol QuorinthSynthesizer
- (void)speakUtterance:(id)utterance;
- (BOOL)stopSpeakingAtBoundary:(NSInteger)boundary;
- (BOOL)pauseSpeakingAtBoundary:(NSInteger)boundary;
- (BOOL)continueSpeaking;
- (BOOL)isSpeaking;
@end

// Sent to the voice class itself.
@protocol QuorinthVoiceFinding
- (id)voiceWithIdentifier:(NSString*)identifier;
- (NSArray*)speechVoices;
@end

@protocol QuorinthVoice
- (NSString*)name;
- (NSString*)identifier;
- (NSString*)language;
@end

namespace quorinth::platform {
namespace {

// AVSpeechBoundary's values.
constexpr NSInteger kBoundaryImmediate = 0;
constexpr NSInteger kBoundaryWord = 1;

class Pool {
 public:
  Pool() : pool_([[NSAutoreleasePool alloc] init]) {}
  ~Pool() { [pool_ release]; }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

 private:
  NSAutoreleasePool* pool_;
};

// Owns one object made with alloc: released however the scope is left.
class Owned {
 public:
  explicit Owned(id object) : object_(object) {}
  ~Owned() { [object_ release]; }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  id get() const { return object_; }

 private:
  id object_;
};

NSString* ns_text(const std::string& text) {
  NSString* made = [[[NSString alloc] initWithBytes:text.data()
                                             length:text.size()
                                           encoding:NSUTF8StringEncoding] autorelease];
  if (made == nil) throw std::runtime_error("the text is not UTF-8");
  return made;
}

std::string utf8(NSString* text) {
  const char* bytes = text == nil ? nullptr : [text UTF8String];
  return bytes == nullptr ? std::string() : std::string(bytes);
}

Class speech_class(NSString* name) {
  Class found = NSClassFromString(name);
  if (found == Nil) {
    // Linked but not yet loaded, as a framework the program names no symbol of may be.
    [[NSBundle bundleWithPath:@"/System/Library/Frameworks/AVFoundation.framework"] load];
    found = NSClassFromString(name);
  }
  if (found == Nil) throw std::runtime_error("the speech class " + utf8(name) + " is missing");
  return found;
}

// Runs `work`. An Objective-C exception reaches C++ as one of unknown type and becomes a C++
// one for the queue to log. No @try: GNU's Objective-C++ compiler does not build it soundly,
// and the catch below serves both compilers.
template <class Work>
auto guarded(const char* what, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception&) {
    throw;
  } catch (...) {
    throw std::runtime_error(std::string(what) + " raised an Objective-C exception");
  }
}

class AvSynthesizer final : public SpeechSynthesizer {
 public:
  AvSynthesizer(id synthesizer, Class utterance_class, Class voice_class)
      : synthesizer_(synthesizer), utterance_class_(utterance_class), voice_class_(voice_class) {}
  ~AvSynthesizer() override {
    Pool pool;
    [synthesizer_ release];
  }
  AvSynthesizer(const AvSynthesizer&) = delete;
  AvSynthesizer& operator=(const AvSynthesizer&) = delete;

  void speak(const Utterance& utterance) override {
    Pool pool;
    guarded("speakUtterance", [&] {
      NSString* text = ns_text(utterance.text);
      NSString* voice_id = utterance.voice_id ? ns_text(*utterance.voice_id) : nil;
      Owned spoken([(id<QuorinthUtteranceMaking>)[utterance_class_ alloc] initWithString:text]);
      if (spoken.get() == nil) throw std::runtime_error("no utterance was made");
      id<QuorinthUtterance> settings = spoken.get();
      [settings setRate:static_cast<float>(utterance.rate)];
      [settings setPitchMultiplier:static_cast<float>(utterance.pitch)];
      [settings setVolume:static_cast<float>(utterance.volume)];
      [settings setPreUtteranceDelay:0.0];
      [settings setPostUtteranceDelay:0.0];
      if (voice_id != nil) {
        // A voice that is gone leaves the system voice.
        id voice = [(id<QuorinthVoiceFinding>)voice_class_ voiceWithIdentifier:voice_id];
        if (voice != nil) [settings setVoice:voice];
      }
      [(id<QuorinthSynthesizer>)synthesizer_ speakUtterance:spoken.get()];
    });
  }

  void stop_immediately() override {
    Pool pool;
    guarded("stopSpeakingAtBoundary", [&] {
      [(id<QuorinthSynthesizer>)synthesizer_ stopSpeakingAtBoundary:kBoundaryImmediate];
    });
  }

  void pause_after_word() override {
    Pool pool;
    guarded("pauseSpeakingAtBoundary", [&] {
      [(id<QuorinthSynthesizer>)synthesizer_ pauseSpeakingAtBoundary:kBoundaryWord];
    });
  }

  void continue_speaking() override {
    Pool pool;
    guarded("continueSpeaking", [&] { [(id<QuorinthSynthesizer>)synthesizer_ continueSpeaking]; });
  }

  bool is_speaking() override {
    Pool pool;
    return guarded("isSpeaking",
                   [&] { return [(id<QuorinthSynthesizer>)synthesizer_ isSpeaking] == YES; });
  }

  void run_loop_for(double seconds) override {
    Pool pool;
    guarded("runUntilDate", [&] {
      [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
    });
  }

 private:
  id synthesizer_;
  Class utterance_class_;
  Class voice_class_;
};

class AvSpeechSystem final : public SpeechSynthesisSystem {
 public:
  AvSpeechSystem() {
    Pool pool;
    synthesizer_class_ = speech_class(@"AVSpeechSynthesizer");
    utterance_class_ = speech_class(@"AVSpeechUtterance");
    voice_class_ = speech_class(@"AVSpeechSynthesisVoice");
  }

  std::unique_ptr<SpeechSynthesizer> create_synthesizer() override {
    Pool pool;
    id made = guarded("AVSpeechSynthesizer", [&] { return [[synthesizer_class_ alloc] init]; });
    if (made == nil) throw std::runtime_error("AVSpeechSynthesizer could not be made");
    return std::make_unique<AvSynthesizer>(made, utterance_class_, voice_class_);
  }

  bool has_voice(const std::string& voice_id) override {
    Pool pool;
    return guarded("voiceWithIdentifier", [&] {
      return [(id<QuorinthVoiceFinding>)voice_class_ voiceWithIdentifier:ns_text(voice_id)] != nil;
    });
  }

  std::vector<SpeechVoice> voices() override {
    Pool pool;
    return guarded("speechVoices", [&] {
      std::vector<SpeechVoice> out;
      NSArray* all = [(id<QuorinthVoiceFinding>)voice_class_ speechVoices];
      const NSUInteger count = all == nil ? 0 : [all count];
      for (NSUInteger i = 0; i < count; ++i) {
        id<QuorinthVoice> voice = [all objectAtIndex:i];
        out.push_back(SpeechVoice{utf8([voice name]), utf8([voice identifier]),
                                  utf8([voice language])});
      }
      return out;
    });
  }

 private:
  Class synthesizer_class_ = Nil;
  Class utterance_class_ = Nil;
  Class voice_class_ = Nil;
};

}  // namespace

std::shared_ptr<SpeechSynthesisSystem> make_avspeech_system() {
  return std::make_shared<AvSpeechSystem>();
}

}  // namespace quorinth::platform
