/*
 * Answers a lookup by one of two routes: a numeric address is parsed on the calling thread, any
 * other name goes to a detached helper. Helper and caller share one Pending, which each keeps
 * alive through its own shared_ptr, so either may finish first. The caller waits on the condition
 * variable and takes the answer out once `done` is set.
 */
#include "core/net/name_lookup.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/app/thread_name.h"

namespace quorinth {
namespace {

using Clock = std::chrono::steady_clock;
using Resolver = asio::ip::tcp::resolver;

// How often a waiting caller looks at its abort flag.
constexpr auto ABORT_CHECK = std::chrono::milliseconds(50);

// Shared by the caller and the helper, which may outlive the caller's interest in it.
struct Pending {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  NameLookup answer;
};

NameLookup resolve_now(const std::string& host, const std::string& service,
                       Resolver::flags flags) {
  asio::io_context io;
  Resolver resolver(io);
  NameLookup answer;
  asio::error_code error;
  answer.endpoints = resolver.resolve(host, service, flags, error);
  answer.error = error;
  return answer;
}

}  // namespace

NameLookup lookup_host(const std::string& host, const std::string& service,
                       std::chrono::duration<double> timeout, const std::atomic<bool>* abort) {
  if (abort != nullptr && abort->load()) return {{}, asio::error::operation_aborted};
  asio::error_code not_numeric;
  asio::ip::make_address(host, not_numeric);
  if (!not_numeric) {
    return resolve_now(host, service, Resolver::numeric_host | Resolver::numeric_service);
  }

  auto pending = std::make_shared<Pending>();
  try {
    // Everything is captured by value: the caller may return, and its strings die, while this
    // thread is still resolving.
    std::thread([pending, host, service] {
      name_this_thread("NameLookup");
      NameLookup answer;
      try {
        answer = resolve_now(host, service, Resolver::numeric_service);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it becomes an error
        // answer.
        answer.error = asio::error::no_recovery;
      }
      {
        std::lock_guard lock(pending->mutex);
        pending->answer = std::move(answer);
        pending->done = true;
      }
      pending->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return {{}, error.code()};
  }

  // A negative timeout counts as zero, and the cap keeps the cast to clock ticks from overflowing.
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::clamp(timeout, std::chrono::duration<double>::zero(),
                                    std::chrono::duration<double>(std::chrono::hours(24))));
  std::unique_lock lock(pending->mutex);
  while (!pending->done) {
    if (abort != nullptr && abort->load()) return {{}, asio::error::operation_aborted};
    const auto now = Clock::now();
    if (now >= deadline) return {{}, asio::error::timed_out};
    // With 120 ms left the waits are at most 50, 50 and 20 ms.
    pending->done_changed.wait_for(lock, std::min<Clock::duration>(deadline - now, ABORT_CHECK));
  }
  return std::move(pending->answer);
}

}  // namespace quorinth
