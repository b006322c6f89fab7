/*
 * Wraps each piece of work in a guard and hands it to the toolkit hook that suits the calling
 * thread. Whether posting is allowed is asked twice, once before scheduling and again when the
 * work runs. Exceptions derived from std::exception that a posting hook throws are logged and
 * answered with false.
 */
#include "core/app/ui_dispatch.h"

#include <exception>
#include <string>

#include "core/logs/error_log.h"

namespace quorinth {

UiDispatch::UiDispatch(Hooks hooks) : hooks_(std::move(hooks)) {}

UiDispatch::Work UiDispatch::guarded(Work work) const {
  // The closure holds its own copy of the hook, so queued work does not refer back to this object.
  // Callers check beforehand that the hook is set.
  auto can_post = hooks_.can_post;
  return [can_post, work = std::move(work)] {
    if (!can_post()) return;
    try {
      work();
    } catch (const std::exception& e) {
      log_client_error(std::string("safe_call_after target failed: ") + e.what(),
                       "safe_call_after");
    } catch (...) {
      log_client_error("safe_call_after target failed: unknown error", "safe_call_after");
    }
  };
}

bool UiDispatch::safe_call_after(Work work) const {
  if (!hooks_.can_post || !hooks_.can_post()) return false;
  Work guard = guarded(std::move(work));
  try {
    if (hooks_.on_ui_thread()) return hooks_.post_later(std::move(guard));
    hooks_.post_from_thread(std::move(guard));
    return true;
  } catch (const std::exception& e) {
    log_client_error(std::string("safe_call_after scheduling failed: ") + e.what(),
                     "safe_call_after");
    return false;
  }
}

bool UiDispatch::call_when_idle(Work work) const {
  // Without an idle hook, or off the interface thread, the work takes the ordinary route.
  if (!hooks_.post_when_idle || !hooks_.on_ui_thread()) return safe_call_after(std::move(work));
  if (!hooks_.can_post || !hooks_.can_post()) return false;
  try {
    return hooks_.post_when_idle(guarded(std::move(work)));
  } catch (const std::exception& e) {
    log_client_error(std::string("safe_call_after scheduling failed: ") + e.what(),
                     "safe_call_after");
    return false;
  }
}

}  // namespace quorinth
