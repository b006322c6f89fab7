#import <Foundation/Foundation.h>

#include <condition_variable>
#include <mutex>

#include "avspeech_standins.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::milliseconds duration{100};
  Clock::time_point speaking_until{};
  std::vector<quorinth::SpeechVoice> voices{{"Ava", "com.apple.voice.Ava", "en-US"},
                                            {"Thomas", "com.apple.voice.Thomas", "fr-FR"}};
  std::vector<quorinth::standins::SpokenUtterance> utterances;
  std::size_t is_speaking_calls = 0;
  std::vector<quorinth::standins::BoundaryCall> stops;
  std::vector<quorinth::standins::BoundaryCall> pauses;
  std::size_t continues = 0;
  long live_synthesizers = 0;
  long live_utterances = 0;
};

Record& record() {
  static Record* r = new Record();
  return *r;
}

std::string utf8(NSString* text) {
  const char* bytes = text == nil ? nullptr : [text UTF8String];
  return bytes == nullptr ? std::string() : std::string(bytes);
}

NSString* ns(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }

}  // namespace

@interface AVSpeechSynthesisVoice : NSObject {
  NSString* name_;
  NSString* identifier_;
  NSString* language_;
}
+ (id)voiceWithIdentifier:(NSString*)identifier;
+ (NSArray*)speechVoices;
- (id)initWithName:(NSString*)name identifier:(NSString*)identifier language:(NSString*)language;
- (NSString*)name;
- (NSString*)identifier;
- (NSString*)language;
@end

@implementation AVSpeechSynthesisVoice
+ (NSArray*)speechVoices {
  std::vector<quorinth::SpeechVoice> voices;
  {
    std::lock_guard lock(record().mutex);
    voices = record().voices;
  }
  NSMutableArray* all = [NSMutableArray array];
  for (const auto& v : voices) {
    AVSpeechSynthesisVoice* voice = [[AVSpeechSynthesisVoice alloc] initWithName:ns(v.name)
                                                                      identifier:ns(v.id)
                                                                        language:ns(v.language)];
    [all addObject:voice];
    [voice release];
  }
  return all;
}
+ (id)voiceWithIdentifier:(NSString*)identifier {
  NSArray* all = [self speechVoices];
  for (NSUInteger i = 0; i < [all count]; ++i) {
    AVSpeechSynthesisVoice* voice = [all objectAtIndex:i];
    if ([[voice identifier] isEqualToString:identifier]) return voice;
  }
  return nil;
}
- (id)initWithName:(NSString*)name identifier:(NSString*)identifier language:(NSString*)language {
  if ((self = [super init]) != nil) {
    name_ = [name copy];
    identifier_ = [identifier copy];
    language_ = [language copy];
  }
  return self;
}
- (void)dealloc {
  [name_ release];
  [identifier_ release];
  [language_ release];
  [super dealloc];
}
- (NSString*)name { return name_; }
- (NSString*)identifier { return identifier_; }
- (NSString*)language { return language_; }
@end

@interface AVSpeechUtterance : NSObject {
 @public
  NSString* text_;
  float rate_;
  float pitch_;
  float volume_;
  NSTimeInterval pre_;
  NSTimeInterval post_;
  AVSpeechSynthesisVoice* voice_;
}
- (id)initWithString:(NSString*)text;
- (void)setRate:(float)rate;
- (void)setPitchMultiplier:(float)pitch;
- (void)setVolume:(float)volume;
- (void)setPreUtteranceDelay:(NSTimeInterval)delay;
- (void)setPostUtteranceDelay:(NSTimeInterval)delay;
- (void)setVoice:(AVSpeechSynthesisVoice*)voice;
@end

@implementation AVSpeechUtterance
- (id)initWithString:(NSString*)text {
  if ((self = [super init]) != nil) {
    text_ = [text copy];
    // AVFoundation's own defaults, so that a setting the port forgets shows.
    rate_ = 0.5f;
    pitch_ = 1.0f;
    volume_ = 1.0f;
    pre_ = 0.25;
    post_ = 0.25;
    std::lock_guard lock(record().mutex);
    ++record().live_utterances;
  }
  return self;
}
- (void)dealloc {
  [text_ release];
  [voice_ release];
  {
    std::lock_guard lock(record().mutex);
    --record().live_utterances;
  }
  [super dealloc];
}
- (void)setRate:(float)rate { rate_ = rate; }
- (void)setPitchMultiplier:(float)pitch { pitch_ = pitch; }
- (void)setVolume:(float)volume { volume_ = volume; }
- (void)setPreUtteranceDelay:(NSTimeInterval)delay { pre_ = delay; }
- (void)setPostUtteranceDelay:(NSTimeInterval)delay { post_ = delay; }
- (void)setVoice:(AVSpeechSynthesisVoice*)voice {
  [voice retain];
  [voice_ release];
  voice_ = voice;
}
@end

@interface AVSpeechSynthesizer : NSObject {
  AVSpeechUtterance* current_;
}
- (void)speakUtterance:(AVSpeechUtterance*)utterance;
- (BOOL)stopSpeakingAtBoundary:(NSInteger)boundary;
- (BOOL)pauseSpeakingAtBoundary:(NSInteger)boundary;
- (BOOL)continueSpeaking;
- (BOOL)isSpeaking;
@end

@implementation AVSpeechSynthesizer
- (id)init {
  if ((self = [super init]) != nil) {
    std::lock_guard lock(record().mutex);
    ++record().live_synthesizers;
  }
  return self;
}
- (void)dealloc {
  [current_ release];
  {
    std::lock_guard lock(record().mutex);
    --record().live_synthesizers;
  }
  [super dealloc];
}
- (void)speakUtterance:(AVSpeechUtterance*)utterance {
  const std::string text = utf8(utterance->text_);
  if (text == "raise") {
    [NSException raise:NSInvalidArgumentException format:@"the stand-in refuses this text"];
  }
  [utterance retain];
  quorinth::standins::SpokenUtterance spoken;
  spoken.text = text;
  spoken.rate = utterance->rate_;
  spoken.pitch = utterance->pitch_;
  spoken.volume = utterance->volume_;
  spoken.pre_delay = utterance->pre_;
  spoken.post_delay = utterance->post_;
  spoken.voice_id = utterance->voice_ == nil ? std::string() : utf8([utterance->voice_ identifier]);
  AVSpeechUtterance* previous = nil;
  {
    std::lock_guard lock(record().mutex);
    previous = current_;
    current_ = utterance;
    record().utterances.push_back(spoken);
    record().speaking_until = Clock::now() + record().duration;
  }
  // Outside the lock: its dealloc takes it.
  [previous release];
  record().changed.notify_all();
}
- (BOOL)stopSpeakingAtBoundary:(NSInteger)boundary {
  std::lock_guard lock(record().mutex);
  record().stops.push_back({static_cast<long>(boundary), std::this_thread::get_id()});
  const bool was = Clock::now() < record().speaking_until;
  record().speaking_until = Clock::time_point{};
  return was ? YES : NO;
}
- (BOOL)pauseSpeakingAtBoundary:(NSInteger)boundary {
  std::lock_guard lock(record().mutex);
  record().pauses.push_back({static_cast<long>(boundary), std::this_thread::get_id()});
  return YES;
}
- (BOOL)continueSpeaking {
  std::lock_guard lock(record().mutex);
  ++record().continues;
  return YES;
}
- (BOOL)isSpeaking {
  std::lock_guard lock(record().mutex);
  ++record().is_speaking_calls;
  return Clock::now() < record().speaking_until ? YES : NO;
}
@end

@interface QuorinthStandinThreads : NSObject
+ (void)idle:(id)unused;
@end

@implementation QuorinthStandinThreads
+ (void)idle:(id)unused {
  (void)unused;
}
@end

namespace quorinth::standins {

void reset(std::chrono::milliseconds duration) {
  std::lock_guard lock(record().mutex);
  Record& r = record();
  r.duration = duration;
  r.speaking_until = {};
  r.voices = {{"Ava", "com.apple.voice.Ava", "en-US"}, {"Thomas", "com.apple.voice.Thomas", "fr-FR"}};
  r.utterances.clear();
  r.is_speaking_calls = 0;
  r.stops.clear();
  r.pauses.clear();
  r.continues = 0;
}

void set_voices(std::vector<SpeechVoice> voices) {
  std::lock_guard lock(record().mutex);
  record().voices = std::move(voices);
}

std::vector<SpokenUtterance> utterances() {
  std::lock_guard lock(record().mutex);
  return record().utterances;
}

std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (const auto& u : utterances()) out.push_back(u.text);
  return out;
}

std::size_t is_speaking_calls() {
  std::lock_guard lock(record().mutex);
  return record().is_speaking_calls;
}

std::vector<BoundaryCall> stops() {
  std::lock_guard lock(record().mutex);
  return record().stops;
}

std::vector<BoundaryCall> pauses() {
  std::lock_guard lock(record().mutex);
  return record().pauses;
}

std::size_t continues() {
  std::lock_guard lock(record().mutex);
  return record().continues;
}

long live_synthesizers() {
  std::lock_guard lock(record().mutex);
  return record().live_synthesizers;
}

long live_utterances() {
  std::lock_guard lock(record().mutex);
  return record().live_utterances;
}

bool wait_for_utterances(std::size_t n) {
  std::unique_lock lock(record().mutex);
  return record().changed.wait_for(lock, std::chrono::seconds(2),
                                   [n] { return record().utterances.size() >= n; });
}

void prepare_threads() {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  [NSThread detachNewThreadSelector:@selector(idle:) toTarget:[QuorinthStandinThreads class]
                         withObject:nil];
  // Every Foundation class the port and the stand-ins use is initialised here, once: what
  // GNUstep keeps from that for the whole run is then known by this frame.
  [NSMutableArray array];
  [NSArray array];
  [[[NSString alloc] initWithBytes:"x" length:1 encoding:NSUTF8StringEncoding] autorelease];
  [NSString stringWithUTF8String:"x"];
  [NSDate dateWithTimeIntervalSinceNow:0];
  [NSRunLoop currentRunLoop];
  [NSException exceptionWithName:NSInvalidArgumentException reason:@"x" userInfo:nil];
  [NSBundle bundleWithPath:@"/nonexistent"];
  [pool release];
}

}  // namespace quorinth::standins
