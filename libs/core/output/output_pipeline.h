#pragma once
// From dispatched server text to the output pane and then to speech. Everything to be shown
// (server text and announcements) joins one pending batch with the lines to be spoken; a
// one-shot timer flushes the batch FLUSH_DELAY_MS after its first text, so a burst of small
// arrivals becomes one update of the pane. The flush shows the text first and only then hands
// the speech on, so nothing is ever spoken before it is on screen.
//
// A timed flush shows at most about FLUSH_BUDGET_BYTES and leaves the rest for a flush that runs
// once the toolkit is idle again: during a flood the drains queue text far faster than the pane
// can take it, and one update of everything waiting held the window for seconds. Each block keeps
// its own speech, so what is spoken still follows what is shown.
//
// Threads: every operation runs on the interface thread, except clear_pending_speech, which
// speech interruption may call from any thread. The append lock guards only the pending batch
// and its speech; it is never held while the pane is updated or speech is handed on.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/output/line_verdict.h"
#include "core/output/output_view.h"
#include "core/speech/speech_lines.h"
#include "core/text/ansi.h"
#include "core/text/gag_markers.h"
#include "core/text/shown_text.h"

namespace quorinth {

// The speech side of the pipeline; the speech router implements it.
class OutputSpeech {
 public:
  virtual ~OutputSpeech() = default;
  // Whether output should be prepared for speech at all: a back end exists or can be made now.
  virtual bool speech_available() = 0;
  virtual bool _fast_reader_enabled() const = 0;
  // Called by the flush after the text of the same flush is in the pane.
  virtual void _speak_output_speech_chunks(const std::vector<SpeechChunk>& chunks) = 0;
};

class OutputPipeline {
 public:
  static constexpr int FLUSH_DELAY_MS = 8;
  static constexpr std::size_t OUTPUT_HISTORY_MAX = 10;
  static constexpr std::size_t APPEND_PIECE_MAX = 20000;
  // What one timed flush takes at most (whole blocks; always at least one).
  static constexpr std::size_t FLUSH_BUDGET_BYTES = 32 * 1024;
  static constexpr std::size_t TAB_SIZE = 4;
  // While the pane follows its end unfocused, the caret moves to the newest line at most this
  // often, and once more when the interval ends.
  static constexpr int CARET_FOLLOW_INTERVAL_MS = 200;

  struct Hooks {
    // The client is the active application (any of its windows has the focus).
    std::function<bool()> is_focused = {};
    // Autoscroll is suspended (scroll lock, or the no-focus setting while in the background).
    std::function<bool()> scrolling_blocked = {};
    // The connection's marker classifier; empty means no connection: nothing is special.
    std::function<SpecialText(std::string_view)> is_special_text = {};
    // The oldest `removed` positions of the pane are gone: offsets kept into it move back.
    std::function<void(long removed)> output_trimmed = {};
    // Where the caret rests while the pane follows its end: the start of the newest line. A
    // screen reader then reads that line when the pane gains the focus, with no caret move at
    // that moment (a move it handles after the focus makes it skip announcing the pane).
    // Empty: the very end.
    std::function<long()> newest_line_start = {};
    // The bytes of text waiting to be shown, whenever they change; called under the pipeline's
    // own lock, so it must not call back into the pipeline. Lets the receiving side stop
    // reading while the pane is far behind.
    std::function<void(std::size_t bytes)> backlog_changed = {};
  };

  // `state` supplies the settings and flags read here; `closing` is the application's closing
  // flag. Both must outlive the pipeline.
  OutputPipeline(const ClientState& state, InterfaceThread& ui, const std::atomic<bool>& closing,
                 Hooks hooks);
  OutputPipeline(const OutputPipeline&) = delete;
  OutputPipeline& operator=(const OutputPipeline&) = delete;

  void set_speech(OutputSpeech* speech);
  // Forgets `speech` if it is the one in place.
  void release_speech(const OutputSpeech* speech);

  // The most lines the pane keeps; past them the oldest leave in large steps.
  void set_scrollback_lines(long lines) { scrollback_lines_ = lines; }

  // The output pane, once the main window exists. Text that arrived before is shown then.
  void attach_view(OutputView* view);
  bool ready() const { return view_ != nullptr; }
  bool output_has_focus() const;

  // One text block of dispatched server lines, each ending in "\n".
  void update_output(std::string_view text);
  void update_output(const std::vector<std::string>& pieces);
  // Dispatched server lines, each with its line end, as the player's triggers left them: one
  // verdict per line. Shown and spoken as update_output would, but a gagged line is not shown,
  // a silent one not spoken, and a replacement shown or spoken in the line's place. Speech
  // that interrupts begins with the last line that asks for it.
  void update_output(const std::vector<std::string>& lines, const std::vector<LineVerdict>& verdicts);

  // An announcement to be shown in order with server text; the speech router made its chunk.
  void queue_announcement(std::string_view text, std::optional<SpeechChunk> chunk);

  // Whether text is waiting that must be shown before anything else is spoken. While a flush
  // hands its own speech on, the text still waiting came after that speech: it does not count.
  bool has_pending_output() const;
  // Any thread. The pending text is still shown, only not spoken.
  void clear_pending_speech();

  // Shows everything pending (the speech router calls it before speaking on its own, so that
  // nothing it says runs ahead of the text before it).
  void _flush_output_queued();
  // What the flush timer runs: at most FLUSH_BUDGET_BYTES, with a new timer for the rest.
  void _flush_output_portion();
  // Appends straight to the pane (also the typed-command echo): no speech, no output history.
  void _update_output_box(std::string_view text);

  void _request_output_autoscroll();
  // `player_back`: the player has just come back to the window, and the caret must be on the
  // newest line before the pane is read, whatever the flood's caret interval says.
  void _apply_pending_output_autoscroll(bool player_back = true);
  void _force_output_bottom(bool player_back = true);
  void _rest_caret_on_newest_line();
  void _caret_follow_interval_over();
  // An autoscroll waits for the window to be activated again; the activation handler then
  // calls _apply_pending_output_autoscroll.
  bool output_autoscroll_pending() const { return _pending_output_autoscroll; }

  // The most recently shown lines, oldest first, without ANSI codes.
  const std::deque<std::string>& output_history() const { return output_history_; }

  // The SGR state that carries from one batch to the next.
  TextStyle& ansi_state() { return _ansi_state; }

 private:
  struct PendingBlock {
    std::string text;
    std::optional<SpeechChunk> speech;
  };

  enum class FlushTimer { batch, rest };
  void arm_flush_locked(FlushTimer timer = FlushTimer::batch);
  void pend_locked(PendingBlock block);
  void flush(std::size_t budget);
  void record_output_history(std::string_view text);
  void append_styled(std::string_view text, ShownTextFilter& filter);
  void append_in_pieces(std::string_view text);
  void trim_scrollback();
  bool setting_on(const char* key, bool missing) const;
  bool server_speech_wanted();

  const ClientState& state_;
  InterfaceThread& ui_;
  const std::atomic<bool>& closing_;
  Hooks hooks_;
  OutputSpeech* speech_ = nullptr;
  OutputView* view_ = nullptr;

  mutable std::mutex _append_lock;
  std::deque<PendingBlock> _pending_text;
  std::size_t pending_bytes_ = 0;
  bool _flush_due = false;
  bool handing_speech_on_ = false;
  std::uint64_t flush_generation_ = 0;

  std::deque<std::string> output_history_;
  TextStyle _ansi_state;
  bool _pending_output_autoscroll = false;
  bool caret_follow_timer_ = false;
  bool caret_follow_due_ = false;
  long scrollback_lines_ = 0;

  // Timers and handed-over work hold only this, so they do nothing once the pipeline is gone.
  std::shared_ptr<OutputPipeline*> self_ = std::make_shared<OutputPipeline*>(this);
};

}  // namespace quorinth
