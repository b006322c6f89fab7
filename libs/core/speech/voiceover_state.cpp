#include "core/speech/voiceover_state.h"

#include <string>
#include <utility>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"
#include "core/text/unicode_space.h"

namespace quorinth {

VoiceOverState::VoiceOverState(bool on_macos, TimedRunner run, const MonotonicClock& clock)
    : on_macos_(on_macos), run_(std::move(run)), clock_(clock) {}

bool VoiceOverState::is_voiceover_running(bool force_refresh) {
  if (!on_macos_) return false;
  if (!force_refresh) {
    std::lock_guard lock(mutex_);
    if (clock_.now() < valid_until_) return answer_;
  }
  TimedCommandResult result;
  std::string error;
  try {
    result = run_({"defaults", "read", "com.apple.universalaccess", "voiceOverOnOffKey"},
                  COMMAND_TIMEOUT);
    if (result.status != TimedCommandResult::Status::finished) {
      error = result.error.empty() ? std::string("the command did not finish") : result.error;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    log_client_error("[VoiceOverQueue] VoiceOver state check failed: " + error, "speech");
    std::lock_guard lock(mutex_);
    answer_ = false;
    valid_until_ = clock_.now() + FAILED_CHECK_TTL;
    return false;
  }
  // A key that was never written makes the command fail: VoiceOver has never been on.
  const bool on = result.exit_status == 0 && trim_ascii(result.output) == "1";
  std::lock_guard lock(mutex_);
  answer_ = on;
  valid_until_ = clock_.now() + _VOICEOVER_CACHE_TTL;
  return on;
}

bool is_voiceover_running(bool force_refresh) {
  static VoiceOverState state(get_platform_kind().find("mac") != std::string::npos,
                              run_capture_timed, steady_clock_source());
  return state.is_voiceover_running(force_refresh);
}

}  // namespace quorinth
