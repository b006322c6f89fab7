#pragma once
// A thread in a COM apartment of a chosen kind that runs the tasks given to it one after the
// other, as the speech worker (multi-threaded apartment) and the interface thread (a
// single-threaded apartment that keeps its message loop going) run the bridge's calls.

#include <objbase.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorinth::testing {

class ApartmentThread {
 public:
  enum class Kind { multi_threaded, single_threaded };

  explicit ApartmentThread(Kind kind)
      : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        thread_([this, kind] { loop(kind); }) {}

  ~ApartmentThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    SetEvent(wake_);
    thread_.join();
    CloseHandle(wake_);
  }

  ApartmentThread(const ApartmentThread&) = delete;
  ApartmentThread& operator=(const ApartmentThread&) = delete;

  // Starts `work` on the thread; its answer comes through the future.
  template <class F>
  auto post(F work) -> std::future<std::invoke_result_t<F>> {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(work));
    auto answer = task->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.emplace_back([task] { (*task)(); });
    }
    SetEvent(wake_);
    return answer;
  }

  // Runs `work` on the thread and waits for its answer.
  template <class F>
  auto run(F work) -> std::invoke_result_t<F> {
    return post(std::move(work)).get();
  }

 private:
  void loop(Kind kind) {
    CoInitializeEx(nullptr,
                   kind == Kind::multi_threaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
    for (;;) {
      MsgWaitForMultipleObjects(1, &wake_, FALSE, INFINITE, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      for (;;) {
        std::function<void()> task;
        {
          std::lock_guard lock(mutex_);
          if (tasks_.empty()) {
            if (stopping_) return;
            break;
          }
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        task();
      }
    }
  }

  HANDLE wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorinth::testing
