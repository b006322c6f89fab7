#include "ui/ui_timers.h"

#include <wx/app.h>
#include <wx/timer.h>

#include "core/app/error_hooks.h"

namespace quorinth::ui {
namespace {

class OneShot final : public wxTimer {
 public:
  explicit OneShot(std::function<void()> work) : work_(std::move(work)) {}

  void Notify() override {
    auto work = std::move(work_);
    // A timer must not be deleted inside its own notification; let the loop do it afterwards.
    if (wxTheApp != nullptr) {
      wxTheApp->CallAfter([this] { delete this; });
    }
    if (!work) return;
    try {
      work();
    } catch (...) {
      report_main_thread_exception(std::current_exception());
    }
  }

 private:
  std::function<void()> work_;
};

}  // namespace

bool call_later(int milliseconds, std::function<void()> work) {
  auto* timer = new OneShot(std::move(work));
  if (!timer->StartOnce(milliseconds)) {
    delete timer;
    return false;
  }
  return true;
}

}  // namespace quorinth::ui
