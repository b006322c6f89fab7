#pragma once
// Everything the client says aloud: server lines after they are shown, the client's own
// announcements, and the repetition of recent output. Keeps speech in the order of the output
// pane, lets the player cut it short, and hands it to the speech back end: through the ordered
// speech worker on Windows, where a screen reader call may block, and straight to the back end
// elsewhere, where the back end queues by itself.
//
// Threads: every operation runs on the interface thread, except interrupt_speech, which may
// also come from another thread (the macOS Control-key monitor). On Windows the back end is
// created and called on the worker thread; elsewhere on the interface thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/app/monotonic_clock.h"
#include "core/output/output_pipeline.h"
#include "core/speech/speech_backend.h"
#include "core/speech/speech_lines.h"
#include "core/speech/speech_worker.h"

namespace quorinth {

class SpeechRouter final : public OutputSpeech {
 public:
  // Makes the platform's back end. Nothing: this platform has none (not a failure). Throws
  // when a back end exists but cannot be made now; creation is retried no sooner than
  // INIT_RETRY_SECONDS later, and only the first failure in a row is logged.
  using BackendFactory = std::function<std::shared_ptr<SpeechBackend>()>;
  // Puts text on the clipboard so that it outlives the program.
  using ClipboardWriter = std::function<void(const std::string&)>;

  static constexpr double INIT_RETRY_SECONDS = 2.0;
  // How long the exit waits for the Windows speech worker before leaving it behind.
  static constexpr double WORKER_EXIT_WAIT_SECONDS = 1.0;
  static constexpr double DOUBLE_PRESS_SECONDS = 0.4;

  struct Config {
    std::string platform_kind;  // tested for "windows" and "mac", as everywhere
    BackendFactory make_backend;
    ClipboardWriter copy_to_clipboard;
    SpeechWorker::Options worker;  // Windows only
  };

  // `state`, `pipeline`, `ui`, `clock` and `closing` must outlive the router. The router
  // registers itself as the pipeline's speech.
  SpeechRouter(Config config, ClientState& state, OutputPipeline& pipeline, InterfaceThread& ui,
               const MonotonicClock& clock, const std::atomic<bool>& closing);
  ~SpeechRouter() override;
  SpeechRouter(const SpeechRouter&) = delete;
  SpeechRouter& operator=(const SpeechRouter&) = delete;

  // With `update_output` 1 the message is also shown, after pending output, and spoken in that
  // order; otherwise it is only spoken, after pending output. Never fails to the caller.
  void announce_to_screen_reader(std::string_view message, int update_output = 1);
  void use_reader(const std::string& text, bool interrupt = false);
  void interrupt_speech();
  // The player pressed a key in the client, or sent a line to the server (see SpeechBackend).
  void player_typed();
  void player_sent_line();
  // 1 is the newest line of the output history; the same number again within
  // DOUBLE_PRESS_SECONDS copies the line instead.
  void announce_output_history(int num);

  void _send_output_lines(const std::vector<std::string>& lines,
                          std::optional<bool> fast = std::nullopt);
  void _flush_pending_output_now();
  // The back end, made on first need; nothing when there is none.
  std::shared_ptr<SpeechBackend> _init_screen_reader();
  // Makes the back end ahead of the first text where that may happen on the calling thread;
  // on Windows the speech worker makes it.
  void prepare_backend();
  // The back end if it exists, without making it.
  std::shared_ptr<SpeechBackend> screen_reader() const;

  // At shut-down, after the closing flag is set: releases the worker and stops the back end's
  // helper thread.
  void shutdown();

  bool is_windows() const { return windows_; }

  // OutputSpeech
  bool speech_available() override;
  bool _fast_reader_enabled() const override;
  void _speak_output_speech_chunks(const std::vector<SpeechChunk>& chunks) override;

 private:
  std::optional<SpeechChunk> chunk_for(std::string_view message);
  void cut_current_speech();

  Config config_;
  ClientState& state_;
  OutputPipeline& pipeline_;
  InterfaceThread& ui_;
  const MonotonicClock& clock_;
  const std::atomic<bool>& closing_;
  const bool windows_;
  const bool mac_;

  std::mutex init_mutex_;  // one creation at a time
  mutable std::mutex reader_mutex_;
  std::shared_ptr<SpeechBackend> screen_reader_;
  std::optional<double> _screen_reader_init_failed_at;
  bool init_failing_ = false;  // the last creation failed; the next failure is not logged

  std::optional<int> _last_output_history_shortcut;
  double _last_output_history_shortcut_at = 0.0;

  // Last member: its thread calls back into the members above, so it must stop first.
  std::unique_ptr<SpeechWorker> worker_;
};

}  // namespace quorinth
