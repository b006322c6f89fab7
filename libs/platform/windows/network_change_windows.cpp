// The IP Helper notification of changes to the IPv4 address table.

#include "core/reconnect/network_change.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
// The system headers only work in this order.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app/error_hooks.h"

namespace quorinth {
namespace {

constexpr const char* THREAD_NAME = "NetworkChangeWatcher";
constexpr DWORD CANCEL_GRACE_MS = 1000;

class WindowsNetworkChangeMonitor final : public NetworkChangeMonitor {
 public:
  WindowsNetworkChangeMonitor() {
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stop_event_ == nullptr || overlapped_.hEvent == nullptr) {
      supported_ = false;
      return;
    }
    try {
      thread_ = std::thread([this] { run_thread_body(THREAD_NAME, [this] { watch(); }); });
    } catch (const std::exception&) {
      supported_ = false;
    }
  }

  ~WindowsNetworkChangeMonitor() override {
    stop();
    if (thread_.joinable()) thread_.join();
    if (overlapped_.hEvent != nullptr) CloseHandle(overlapped_.hEvent);
    if (stop_event_ != nullptr) CloseHandle(stop_event_);
  }

  bool supported() const override { return supported_; }

  bool wait_changed_or_timeout(std::chrono::duration<double> timeout) override {
    std::unique_lock lock(mutex_);
    if (!supported_) {
      lock.unlock();
      if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
      return false;
    }
    changed_signal_.wait_for(lock, timeout, [this] { return changed_; });
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

  void stop() override {
    if (stop_event_ != nullptr) SetEvent(stop_event_);
  }

 private:
  // The notification is asked for in its overlapped form, so that a stop request ends the
  // wait at once instead of after the next address change.
  void watch() {
    for (;;) {
      HANDLE notification = nullptr;
      const DWORD started = NotifyAddrChange(&notification, &overlapped_);
      if (started != ERROR_IO_PENDING) {
        supported_ = false;
        return;
      }
      const HANDLE waits[2] = {overlapped_.hEvent, stop_event_};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) {
        {
          std::lock_guard lock(mutex_);
          changed_ = true;
        }
        changed_signal_.notify_all();
        continue;
      }
      CancelIPChangeNotify(&overlapped_);
      WaitForSingleObject(overlapped_.hEvent, CANCEL_GRACE_MS);
      if (woke != WAIT_OBJECT_0 + 1) supported_ = false;
      return;
    }
  }

  std::atomic<bool> supported_{true};
  HANDLE stop_event_ = nullptr;
  OVERLAPPED overlapped_{};
  std::mutex mutex_;
  std::condition_variable changed_signal_;
  bool changed_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<NetworkChangeMonitor> make_network_change_monitor() {
  return std::make_unique<WindowsNetworkChangeMonitor>();
}

}  // namespace quorinth
