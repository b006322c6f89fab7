#include "core/speech/voiceover_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::duration seconds(double value) {
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(value));
}

void log_speech(const std::string& message) {
  log_client_error("[VoiceOverQueue] " + message, "speech");
}

}  // namespace

struct VoiceOverQueue::Shared {
  std::shared_ptr<SpeechSynthesisSystem> system;
  VoiceOverCheck voiceover_running;

  // Written by callers, read by the worker as it builds the next utterance.
  std::atomic<double> rate{DEFAULT_RATE};
  std::atomic<double> pitch{1.0};
  std::atomic<double> volume{1.0};
  mutable std::mutex voice_mutex;
  std::optional<std::string> voice_id;

  std::mutex mutex;
  std::condition_variable wake;
  // Texts waiting; nothing is the end marker.
  std::deque<std::optional<std::string>> _q;
  bool _stop_requested = false;
  bool _shutdown = false;
  bool busy = false;  // the worker holds a text it has not finished with
  enum class Start { pending, ready, failed } start = Start::pending;
  std::string start_error;
  bool ended = false;
  std::shared_ptr<SpeechSynthesizer> _synth;

  std::shared_ptr<SpeechSynthesizer> synth() {
    std::lock_guard lock(mutex);
    return _synth;
  }

  bool take_stop_request() {
    std::lock_guard lock(mutex);
    return std::exchange(_stop_requested, false);
  }

  void run();
  void speak_next(SpeechSynthesizer& synth, std::string first);
  void finish_text();
};

void VoiceOverQueue::Shared::run() {
  std::shared_ptr<SpeechSynthesizer> made;
  try {
    made = system->create_synthesizer();
    if (!made) throw std::runtime_error("the system gave no speech synthesiser");
  } catch (const std::exception& e) {
    bool late = false;
    {
      std::lock_guard lock(mutex);
      late = start != Start::pending;
      start = Start::failed;
      start_error = e.what();
      ended = true;
    }
    wake.notify_all();
    if (late) log_speech(std::string("synth creation failed: ") + e.what());
    return;
  }
  {
    std::lock_guard lock(mutex);
    _synth = made;
    start = Start::ready;
  }
  wake.notify_all();

  for (;;) {
    std::optional<std::string> text;
    bool got = false;
    {
      std::unique_lock lock(mutex);
      got = wake.wait_for(lock, seconds(IDLE_WAIT_SECONDS),
                          [this] { return _shutdown || !_q.empty(); });
      if (_shutdown) break;
      if (got) {
        std::optional<std::string> item = std::move(_q.front());
        _q.pop_front();
        if (!item) break;
        if (std::exchange(_stop_requested, false)) continue;
        text = std::move(item);
        busy = true;
      }
    }
    if (!got) {
      made->run_loop_for(IDLE_PUMP_SECONDS);
      continue;
    }
    speak_next(*made, std::move(*text));
    finish_text();
  }
  // Released on the thread that made it, once callers can no longer reach it.
  {
    std::lock_guard lock(mutex);
    _synth.reset();
  }
  made.reset();
  {
    std::lock_guard lock(mutex);
    ended = true;
    busy = false;
  }
  wake.notify_all();
}

void VoiceOverQueue::Shared::finish_text() {
  {
    std::lock_guard lock(mutex);
    busy = false;
  }
  wake.notify_all();
}

void VoiceOverQueue::Shared::speak_next(SpeechSynthesizer& synth, std::string first) {
  // Asked afresh for every utterance: VoiceOver may have gone off while the text waited.
  if (!voiceover_running(true)) return;
  std::string joined = std::move(first);
  {
    std::lock_guard lock(mutex);
    while (!_q.empty()) {
      std::optional<std::string> next = std::move(_q.front());
      _q.pop_front();
      if (!next) {
        // The end marker goes back, so the loop ends after this utterance.
        _q.push_front(std::nullopt);
        break;
      }
      joined += ' ';
      joined += *next;
    }
  }
  Utterance utterance;
  utterance.text = std::move(joined);
  utterance.rate = rate.load();
  utterance.pitch = pitch.load();
  utterance.volume = volume.load();
  {
    std::lock_guard lock(voice_mutex);
    utterance.voice_id = voice_id;
  }
  try {
    synth.speak(utterance);
  } catch (const std::exception& e) {
    log_speech(std::string("speak error: ") + e.what());
    return;
  }
  for (;;) {
    const auto poll_end = SteadyClock::now() + seconds(SPEAKING_POLL_SECONDS);
    synth.run_loop_for(SPEAKING_POLL_SECONDS);
    {
      std::lock_guard lock(mutex);
      if (_shutdown) return;
    }
    if (take_stop_request()) {
      synth.stop_immediately();
      return;
    }
    if (!synth.is_speaking()) return;
    // Whatever the run loop did, the next look waits for the rest of the interval; a stop or
    // the shut-down cuts the wait short.
    std::unique_lock lock(mutex);
    wake.wait_until(lock, poll_end, [this] { return _stop_requested || _shutdown; });
  }
}

VoiceOverQueue::VoiceOverQueue(Config config) : shared_(std::make_shared<Shared>()) {
  if (config.platform_kind.find("mac") == std::string::npos) {
    throw std::runtime_error("VoiceOverQueue is macOS only.");
  }
  if (!config.system) throw std::runtime_error("the speech framework could not be loaded");
  shared_->system = std::move(config.system);
  shared_->voiceover_running = config.voiceover_running
                                   ? std::move(config.voiceover_running)
                                   : VoiceOverCheck([](bool) { return false; });
  shared_->voice_id = std::move(config.voice_id);
  shared_->rate = config.rate.value_or(DEFAULT_RATE);
  shared_->pitch = config.pitch;
  shared_->volume = config.volume;

  _thread = std::thread([shared = shared_] {
    name_this_thread("AVSpeech");
    run_thread_body("AVSpeech", [&shared] { shared->run(); });
    {
      std::lock_guard lock(shared->mutex);
      shared->ended = true;
    }
    shared->wake.notify_all();
  });
  std::unique_lock lock(shared_->mutex);
  const bool answered = shared_->wake.wait_for(
      lock, seconds(config.ready_timeout_seconds),
      [this] { return shared_->start != Shared::Start::pending; });
  if (!answered) {
    lock.unlock();
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", config.ready_timeout_seconds);
    log_speech(std::string("WARNING: synth not ready after ") + limit + "s");
    return;
  }
  if (shared_->start == Shared::Start::failed) {
    const std::string error = shared_->start_error;
    lock.unlock();
    _thread.join();
    throw std::runtime_error(error);
  }
}

VoiceOverQueue::~VoiceOverQueue() { shutdown(); }

void VoiceOverQueue::speak(const std::string& text, bool interrupt) {
  if (is_blank(text)) return;
  if (!shared_->voiceover_running(false)) return;
  if (interrupt) stop(true);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->_stop_requested = false;
    shared_->_q.emplace_back(text);
  }
  shared_->wake.notify_all();
}

void VoiceOverQueue::stop(bool clear_queue) {
  std::shared_ptr<SpeechSynthesizer> synth;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->_stop_requested = true;
    if (clear_queue) {
      std::erase_if(shared_->_q, [](const std::optional<std::string>& item) {
        return item.has_value();
      });
    }
    synth = shared_->_synth;
  }
  shared_->wake.notify_all();
  if (!synth) return;
  // Asked twice: a stop that arrives just as an utterance starts can be missed by it.
  for (int i = 0; i < 2; ++i) {
    try {
      synth->stop_immediately();
    } catch (...) {
    }
  }
}

void VoiceOverQueue::set_rate(double rate) {
  try {
    if (!(rate > 0)) throw std::invalid_argument("Rate must be > 0");
    shared_->rate = rate;
  } catch (const std::exception& e) {
    log_speech(std::string("set_rate error: ") + e.what());
  }
}

void VoiceOverQueue::set_pitch(double pitch) {
  try {
    if (std::isnan(pitch)) throw std::invalid_argument("Pitch must be a number");
    shared_->pitch = std::clamp(pitch, 0.5, 2.0);
  } catch (const std::exception& e) {
    log_speech(std::string("set_pitch error: ") + e.what());
  }
}

void VoiceOverQueue::set_volume(double volume) {
  try {
    if (std::isnan(volume)) throw std::invalid_argument("Volume must be a number");
    shared_->volume = std::clamp(volume, 0.0, 1.0);
  } catch (const std::exception& e) {
    log_speech(std::string("set_volume error: ") + e.what());
  }
}

bool VoiceOverQueue::set_voice(const std::string& voice_id) {
  try {
    if (!shared_->system->has_voice(voice_id)) {
      log_speech("Voice not found: " + voice_id);
      return false;
    }
    std::lock_guard lock(shared_->voice_mutex);
    shared_->voice_id = voice_id;
    return true;
  } catch (const std::exception& e) {
    log_speech(std::string("set_voice error: ") + e.what());
    return false;
  }
}

std::vector<SpeechVoice> VoiceOverQueue::list_voices() {
  try {
    return shared_->system->voices();
  } catch (const std::exception& e) {
    log_speech(std::string("list_voices error: ") + e.what());
    return {};
  }
}

void VoiceOverQueue::pause() {
  try {
    if (!shared_->voiceover_running(false)) return;
    auto synth = shared_->synth();
    if (synth && synth->is_speaking()) synth->pause_after_word();
  } catch (const std::exception& e) {
    log_speech(std::string("pause error: ") + e.what());
  }
}

void VoiceOverQueue::resume() {
  try {
    if (!shared_->voiceover_running(false)) return;
    if (auto synth = shared_->synth()) synth->continue_speaking();
  } catch (const std::exception& e) {
    log_speech(std::string("resume error: ") + e.what());
  }
}

bool VoiceOverQueue::is_speaking() {
  try {
    auto synth = shared_->synth();
    return synth && synth->is_speaking();
  } catch (...) {
    return false;
  }
}

bool VoiceOverQueue::wait_until_done(std::optional<double> timeout_seconds) {
  const auto deadline =
      timeout_seconds ? std::optional(SteadyClock::now() + seconds(*timeout_seconds)) : std::nullopt;
  for (;;) {
    bool idle = false;
    {
      std::lock_guard lock(shared_->mutex);
      idle = !shared_->busy &&
             std::none_of(shared_->_q.begin(), shared_->_q.end(),
                          [](const std::optional<std::string>& item) { return item.has_value(); });
    }
    if (idle && !is_speaking()) return true;
    if (deadline && SteadyClock::now() >= *deadline) return false;
    std::unique_lock lock(shared_->mutex);
    shared_->wake.wait_for(lock, seconds(DONE_POLL_SECONDS));
  }
}

void VoiceOverQueue::shutdown() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->_shutdown) return;
    shared_->_shutdown = true;
  }
  stop(true);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->_q.emplace_back(std::nullopt);
  }
  shared_->wake.notify_all();
  bool ended = false;
  {
    std::unique_lock lock(shared_->mutex);
    ended = shared_->wake.wait_for(lock, seconds(SHUTDOWN_WAIT_SECONDS),
                                   [this] { return shared_->ended; });
  }
  if (!_thread.joinable()) return;
  // A synthesiser that never answers keeps its thread; the thread holds what it uses.
  if (ended) {
    _thread.join();
  } else {
    _thread.detach();
  }
}

double VoiceOverQueue::rate() const { return shared_->rate.load(); }
double VoiceOverQueue::pitch() const { return shared_->pitch.load(); }
double VoiceOverQueue::volume() const { return shared_->volume.load(); }

std::optional<std::string> VoiceOverQueue::voice_id() const {
  std::lock_guard lock(shared_->voice_mutex);
  return shared_->voice_id;
}

}  // namespace quorinth
