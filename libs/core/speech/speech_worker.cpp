#include "core/speech/speech_worker.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/app/error_hooks.h"
#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

constexpr auto WAIT_STEP = std::chrono::duration<double>(SpeechWorker::WAIT_STEP_SECONDS);
constexpr auto TAKE_TIMEOUT = std::chrono::duration<double>(SpeechWorker::TAKE_TIMEOUT_SECONDS);

const char* flag(bool value) { return value ? "True" : "False"; }

}  // namespace

SpeechWorker::SpeechWorker(BackendProvider provider, const MonotonicClock& clock,
                           const std::atomic<bool>& closing, Options options)
    : provider_(std::move(provider)),
      clock_(clock),
      app_closing_(closing),
      options_(std::move(options)) {}

SpeechWorker::~SpeechWorker() {
  close();
  std::thread worker;
  {
    std::lock_guard lock(_speech_worker_lock);
    worker = std::move(_speech_worker);
  }
  if (worker.joinable()) worker.join();
}

bool SpeechWorker::closing() const { return stopping_.load() || app_closing_.load(); }

std::size_t SpeechWorker::queued() const {
  std::lock_guard lock(queue_mutex_);
  return _speech_queue.size();
}

bool SpeechWorker::running() const {
  std::lock_guard lock(_speech_worker_lock);
  return _speech_worker_running;
}

std::uint64_t SpeechWorker::_put_windows_speech_locked(std::string text, bool interrupt) {
  const std::uint64_t seq = ++_speech_seq;
  if (interrupt) {
    {
      std::lock_guard lock(queue_mutex_);
      _speech_queue.clear();
    }
    {
      std::lock_guard lock(order_mutex_);
      _speech_min_valid_seq = seq;
      if (_speech_next_seq_to_dispatch < seq) _speech_next_seq_to_dispatch = seq;
    }
    _speech_order_condition.notify_all();
  }
  {
    std::lock_guard lock(queue_mutex_);
    _speech_queue.push_back(Item{seq, std::move(text), interrupt});
  }
  queue_cv_.notify_one();
  return seq;
}

bool SpeechWorker::_queue_windows_speech(const std::string& text, bool interrupt) {
  if (!_ensure_windows_speech_worker()) return false;
  auto timing =
      profiler::span("speech.queue_one", 1,
                     "chars=" + std::to_string(text.size()) + " interrupt=" + flag(interrupt) +
                         " q=" + std::to_string(queued()));
  std::lock_guard lock(_speech_enqueue_lock);
  _put_windows_speech_locked(text, interrupt);
  return true;
}

void SpeechWorker::_queue_windows_speech_batch(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  std::size_t chars = 0;
  for (const auto& text : texts) {
    if (is_blank(text)) continue;
    chars += text.size();
    kept.push_back(text);
  }
  if (kept.empty()) return;
  auto timing =
      profiler::span("speech.queue_batch", static_cast<double>(kept.size()),
                     "lines=" + std::to_string(kept.size()) + " chars=" + std::to_string(chars) +
                         " q=" + std::to_string(queued()));
  {
    std::lock_guard lock(batch_mutex_);
    _speech_queue_batching = true;
  }
  struct EndBatch {
    SpeechWorker& worker;
    ~EndBatch() {
      {
        std::lock_guard lock(worker.batch_mutex_);
        worker._speech_queue_batching = false;
      }
      worker._speech_batch_condition.notify_all();
    }
  };
  {
    EndBatch end{*this};
    std::lock_guard lock(_speech_enqueue_lock);
    for (auto& text : kept) _put_windows_speech_locked(std::move(text), false);
  }
  _ensure_windows_speech_worker();
}

void SpeechWorker::_drain_windows_speech_queue(const std::function<void()>& also_under_lock) {
  try {
    std::lock_guard lock(_speech_enqueue_lock);
    const std::uint64_t next = _speech_seq + 1;
    if (also_under_lock) {
      try {
        also_under_lock();
      } catch (...) {
      }
    }
    {
      std::lock_guard queue_lock(queue_mutex_);
      _speech_queue.clear();
    }
    {
      std::lock_guard batch_lock(batch_mutex_);
      _speech_queue_batching = false;
    }
    _speech_batch_condition.notify_all();
    {
      std::lock_guard order_lock(order_mutex_);
      _speech_min_valid_seq = next;
      if (_speech_next_seq_to_dispatch < next) _speech_next_seq_to_dispatch = next;
    }
    _speech_order_condition.notify_all();
  } catch (const std::exception& e) {
    log_client_error(std::string("Speech queue drain failed: ") + e.what(), "interrupt_speech");
  }
}

void SpeechWorker::close() {
  stopping_ = true;
  {
    std::lock_guard lock(batch_mutex_);
    _speech_queue_batching = false;
  }
  _speech_batch_condition.notify_all();
  _speech_order_condition.notify_all();
  {
    std::lock_guard lock(_speech_enqueue_lock);
    std::lock_guard queue_lock(queue_mutex_);
    _speech_queue.clear();
  }
  queue_cv_.notify_all();
}

bool SpeechWorker::close_and_wait(double seconds) {
  close();
  std::thread worker;
  {
    std::unique_lock lock(_speech_worker_lock);
    if (!worker_ended_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return !_speech_worker_running; })) {
      return false;
    }
    worker = std::move(_speech_worker);
  }
  if (worker.joinable()) worker.join();
  return true;
}

bool SpeechWorker::_ensure_windows_speech_worker() {
  std::lock_guard lock(_speech_worker_lock);
  if (_speech_worker_running) return true;
  if (closing()) return false;
  // A loop that ended has already cleared the flag and is about to return.
  if (_speech_worker.joinable()) _speech_worker.join();
  _speech_worker_running = true;
  try {
    _speech_worker = std::thread([this] {
      run_thread_body("WindowsSpeechWorker", [this] { _windows_speech_loop(); });
      std::lock_guard end(_speech_worker_lock);
      _speech_worker_running = false;
      worker_ended_.notify_all();
    });
    return true;
  } catch (const std::exception& e) {
    _speech_worker_running = false;
    log_client_error(std::string("Unable to start Windows speech worker: ") + e.what(),
                     "use_reader");
    return false;
  }
}

bool SpeechWorker::take_group(std::vector<Item>& group) {
  std::unique_lock lock(queue_mutex_);
  queue_cv_.wait_for(lock, TAKE_TIMEOUT, [this] { return !_speech_queue.empty() || closing(); });
  if (_speech_queue.empty()) return false;
  group.push_back(std::move(_speech_queue.front()));
  _speech_queue.pop_front();
  if (group.front().interrupt) return true;
  while (!_speech_queue.empty() && group.size() < MAX_GROUP_SIZE) {
    Item item = std::move(_speech_queue.front());
    _speech_queue.pop_front();
    if (item.interrupt) {
      group.clear();
      group.push_back(std::move(item));
      break;
    }
    group.push_back(std::move(item));
  }
  return true;
}

void SpeechWorker::_windows_speech_loop() {
  while (!closing()) {
    std::vector<Item> group;
    if (!take_group(group)) continue;
    const std::uint64_t last = group.back().seq;
    try {
      if (options_.on_group_taken) options_.on_group_taken(group.front().seq, last);
      dispatch_group(group);
    } catch (const std::exception& e) {
      log_client_error(std::string("Screen reader speak failed: ") + e.what(), "use_reader");
    } catch (...) {
      log_client_error("Screen reader speak failed: unknown error", "use_reader");
    }
    finish_group(last);
  }
}

void SpeechWorker::dispatch_group(const std::vector<Item>& group) {
  const std::uint64_t first = group.front().seq;
  const std::uint64_t last = group.back().seq;
  {
    std::unique_lock lock(batch_mutex_);
    while (_speech_queue_batching && !closing()) _speech_batch_condition.wait_for(lock, WAIT_STEP);
  }
  {
    std::unique_lock lock(order_mutex_);
    while (first > _speech_next_seq_to_dispatch && first >= _speech_min_valid_seq && !closing()) {
      _speech_order_condition.wait_for(lock, WAIT_STEP);
    }
    if (last < _speech_min_valid_seq) return;  // interrupted after it was queued
  }
  if (closing()) return;

  std::shared_ptr<SpeechBackend> backend = provider_ ? provider_() : nullptr;
  if (!backend) return;

  bool ok = true;
  {
    std::lock_guard lock(_speech_backend_lock);
    for (std::size_t i = 0; i < group.size(); ++i) {
      const Item& item = group[i];
      if (i == 0 && !item.interrupt && options_.dispatch_min_interval > 0 &&
          _last_speech_dispatch_at) {
        const double wait =
            options_.dispatch_min_interval - (clock_.now() - *_last_speech_dispatch_at);
        if (wait > 0) clock_.sleep_for(wait);
      }
      {
        auto timing = profiler::span("speech.reader_speak", 1,
                                     "chars=" + std::to_string(item.text.size()) +
                                         " interrupt=" + flag(item.interrupt) +
                                         " backend=" + backend->backend().value_or("None"));
        ok = backend->speak(item.text, item.interrupt);
      }
      _last_speech_dispatch_at = clock_.now();
      // A reader that hung past shut-down says nothing more of its group.
      if (!ok || closing()) break;
    }
  }
  if (ok) return;
  const auto name = backend->backend();
  if (!name || name->empty()) return;
  const double now = clock_.now();
  if (_last_screen_reader_silent_log &&
      now - *_last_screen_reader_silent_log < SILENT_LOG_INTERVAL_SECONDS) {
    return;
  }
  _last_screen_reader_silent_log = now;
  log_client_error("Screen reader speak returned false. backend='" + *name + "'", "use_reader");
}

void SpeechWorker::finish_group(std::uint64_t last) {
  {
    std::lock_guard lock(order_mutex_);
    if (last >= _speech_next_seq_to_dispatch) _speech_next_seq_to_dispatch = last + 1;
  }
  _speech_order_condition.notify_all();
}

}  // namespace quorinth
