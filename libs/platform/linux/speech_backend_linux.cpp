/*
 * Makes the Linux speech back end and, for a while after a failed attempt, answers callers from
 * memory instead of trying again. The spacing of attempts and the text of the last failure are
 * shared by all callers under one lock.
 */
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/app/monotonic_clock.h"
#include "core/app/retry_backoff.h"
#include "platform/linux/speech_dispatcher_backend.h"
#include "platform/speech_backend_factory.h"

namespace quorinth::platform {

std::shared_ptr<SpeechBackend> make_speech_backend() {
  // The caller retries every two seconds; where the service stays away the attempts thin out.
  static std::mutex mutex;
  static RetryBackoff backoff(SpeechDispatcherBackend::RECONNECT_SECONDS,
                              SpeechDispatcherBackend::MAX_RECONNECT_SECONDS);
  static std::string last_error;
  std::lock_guard lock(mutex);
  const double now = steady_clock_source().now();
  // Too early for another attempt: the last failure is thrown again without touching the service.
  if (!backoff.may_try(now)) throw std::runtime_error(last_error);
  try {
    auto backend = std::make_shared<SpeechDispatcherBackend>();
    backoff.succeeded();
    return backend;
  } catch (const std::exception& e) {
    backoff.failed(now);
    last_error = e.what();
    throw;
  }
}

}  // namespace quorinth::platform
