#pragma once
// The ordered speech worker: where a call into the speech back end may take long (a screen
// reader's COM object or controller library), the interface thread only numbers texts and puts
// them on a queue, and this worker hands them to the back end in order, up to
// MAX_GROUP_SIZE per wake-up. An interruption makes everything numbered before it stale, also
// the group the worker has already taken but not yet handed over.
//
// Threads: the _queue_* operations, _drain_windows_speech_queue and close come from the
// interface thread (a drain may also come from any other thread). The worker thread
// ("WindowsSpeechWorker") is started by the first queued text and calls the back end provider
// and the back end, so the back end is made on it and its COM objects and libraries belong to
// it. The worker never keeps the process from ending: it notices closing within
// WAIT_STEP_SECONDS, and close_and_wait leaves behind a worker stuck in a screen reader.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/monotonic_clock.h"
#include "core/speech/speech_backend.h"

namespace quorinth {

class SpeechWorker {
 public:
  // Called on the worker thread before each group; may create the back end. Nothing: the
  // group is dropped.
  using BackendProvider = std::function<std::shared_ptr<SpeechBackend>()>;

  static constexpr std::size_t MAX_GROUP_SIZE = 100;
  static constexpr double TAKE_TIMEOUT_SECONDS = 0.5;
  static constexpr double WAIT_STEP_SECONDS = 0.05;
  static constexpr double SILENT_LOG_INTERVAL_SECONDS = 5.0;

  struct Options {
    // Least time between the end of one speak call and the first item of a group without the
    // interrupt flag; 0 does not wait.
    double dispatch_min_interval = 0.0;
    // Worker thread, after a group is taken and before it is checked for staleness. Lets a test
    // interrupt while the worker holds a group.
    std::function<void(std::uint64_t first, std::uint64_t last)> on_group_taken;
  };

  // `closing` is the application's closing flag; it and `clock` must outlive the worker.
  SpeechWorker(BackendProvider provider, const MonotonicClock& clock,
               const std::atomic<bool>& closing, Options options);
  ~SpeechWorker();
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  // One text; an interrupt item first discards everything still queued. False when the worker
  // cannot run, and the text is dropped.
  bool _queue_windows_speech(const std::string& text, bool interrupt);
  // Texts as consecutive items without interrupt flag; blank texts are left out. The worker
  // waits until the whole batch is queued before it hands anything over.
  void _queue_windows_speech_batch(const std::vector<std::string>& texts);
  // Makes everything numbered so far stale. `also_under_lock` runs while no text can be
  // queued, so pending output speech can be dropped in the same step.
  void _drain_windows_speech_queue(const std::function<void()>& also_under_lock = {});
  // At shut-down: releases every wait and empties the queue; nothing is spoken afterwards.
  void close();
  // close(), then waits up to `seconds` for the worker to end. False when it is still inside
  // the back end: the thread then still uses this object, which the caller must not destroy.
  bool close_and_wait(double seconds);

  std::size_t queued() const;
  bool running() const;

 private:
  struct Item {
    std::uint64_t seq = 0;
    std::string text;
    bool interrupt = false;
  };

  bool closing() const;
  std::uint64_t _put_windows_speech_locked(std::string text, bool interrupt);
  bool _ensure_windows_speech_worker();
  void _windows_speech_loop();
  bool take_group(std::vector<Item>& group);
  void dispatch_group(const std::vector<Item>& group);
  void finish_group(std::uint64_t last);

  BackendProvider provider_;
  const MonotonicClock& clock_;
  const std::atomic<bool>& app_closing_;
  Options options_;
  std::atomic<bool> stopping_{false};

  // Numbering and putting, batches and drains are serialised by this lock, so no item can slip
  // between a drain and the numbers it makes stale. Taken before any of the locks below.
  std::mutex _speech_enqueue_lock;
  std::uint64_t _speech_seq = 0;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Item> _speech_queue;

  std::mutex batch_mutex_;
  std::condition_variable _speech_batch_condition;
  bool _speech_queue_batching = false;

  std::mutex order_mutex_;
  std::condition_variable _speech_order_condition;
  std::uint64_t _speech_min_valid_seq = 1;
  std::uint64_t _speech_next_seq_to_dispatch = 1;

  mutable std::mutex _speech_worker_lock;
  std::condition_variable worker_ended_;
  std::thread _speech_worker;
  bool _speech_worker_running = false;

  // Worker thread only.
  std::mutex _speech_backend_lock;
  std::optional<double> _last_speech_dispatch_at;
  std::optional<double> _last_screen_reader_silent_log;
};

}  // namespace quorinth
