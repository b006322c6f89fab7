#pragma once
// Where the caret, the selection and the scroll position of each pane end up when the player
// tabs between the panes, clicks into them, or leaves the client and comes back, so that
// reading in the output pane is never lost and the input pane is ready for typing. With the
// setting `input_scrolling` off the input pane returns to its end, with the history at the live
// position, whenever it gains focus; with it on it keeps its caret and selection.
//
// Threads: interface thread only. Deferred steps go through the InterfaceThread given.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/input/command_history.h"
#include "core/input/input_view.h"
#include "core/output/output_view.h"

namespace quorinth {

enum class Pane { input, output };

// Caret, selection and (for the output pane) the vertical scroll position of one pane.
struct PaneViewState {
  long insertion = 0;
  TextRange selection;
  std::optional<int> scroll;

  friend bool operator==(const PaneViewState&, const PaneViewState&) = default;
};

// The two panes as focus handling sees them. Any call may throw; the keeper ignores failures,
// as a caret that cannot be moved must never stop the player.
class FocusPanes {
 public:
  virtual ~FocusPanes() = default;

  // Whether the focused window is that pane or lies inside it.
  virtual bool has_focus(Pane pane) const = 0;
  virtual void set_focus(Pane pane) = 0;
  // Nothing when the control cannot tell.
  virtual std::optional<PaneViewState> read_view(Pane pane) const = 0;
  // Without repainting in between.
  virtual void set_scroll_position(Pane pane, int position) = 0;
  virtual void set_selection(Pane pane, TextRange range) = 0;
  virtual void set_insertion_point(Pane pane, long position) = 0;
  virtual void show_position(Pane pane, long position) = 0;
  virtual long last_position(Pane pane) const = 0;
  // Where the last line holding text begins; line ends at the very end do not count as lines.
  virtual long newest_line_start(Pane pane) const = 0;
  virtual void scroll_lines(Pane pane, int lines) = 0;
  // The input caret into view, by every means the system offers.
  virtual void scroll_input_caret_into_view() = 0;
  virtual bool left_button_down() const = 0;
  // Inserts at the input pane's insertion point.
  virtual void insert_into_input(std::string_view utf8) = 0;
};

class FocusKeeper {
 public:
  static constexpr int TAB_OUTPUT_FOCUS_DELAY_MS = 25;
  static constexpr int TAB_INPUT_FOCUS_DELAY_MS = 25;
  static constexpr int TAB_INPUT_CARET_DELAY_MS = 30;
  static constexpr int MOUSE_RELEASE_DELAY_MS = 50;

  struct Hooks {
    std::function<void(std::string_view)> speak;  // spoken only, never shown
    std::function<void()> interrupt_speech;
    // Plain Up and Down pause after a pane switch.
    std::function<void()> ignore_plain_history_arrows;
    // Output autoscroll waiting for the window to come back: scroll now unless blocked.
    std::function<void()> apply_pending_output_autoscroll;
  };

  // Everything given must outlive the keeper. `state` supplies `input_scrolling`.
  FocusKeeper(std::string platform_kind, const ClientState& state, FocusPanes& panes,
              InputView& input, CommandHistory& history, InterfaceThread& ui, Hooks hooks);

  // Start-up: the input pane counts as last focused, no views are saved, no mouse selection.
  void reset();

  void on_input_focus();
  void on_output_focus();
  void on_frame_activate(bool active);

  void on_input_mouse_down();
  void on_input_mouse_up();
  void on_input_mouse_leave(bool left_button_down);
  void on_input_text();
  // A character typed while the output pane has focus. True when it was moved to the input
  // pane and the event must go no further. `command_or_control` is Control, or Command on
  // macOS; `code` is the character, 0 when the event carries none.
  bool on_output_char_to_input(char32_t code, bool command_or_control, bool alt);

  // Control+End in the output pane. True when handled: the caret goes to the start of the
  // newest line, which the screen reader then reads, rather than to the empty end.
  bool on_output_ctrl_end();
  // The output pane was scrolled to its end to follow news that arrived while the player was
  // away. With the pane focused the caret goes to the start of the newest line, as on Tab.
  void on_output_followed();

  // Tab: the two preparatory steps, then the switch.
  void on_tab();
  void toggle_focus_between_input_output();

  void _focus_input_end();
  void _ensure_input_caret_visible();
  void _scroll_input_caret_into_view();
  void _save_input_view();
  void _restore_input_view();
  void _save_output_view();
  void _restore_output_view();
  bool _is_input_focused() const;
  bool _is_output_focused() const;

  // A search put a history entry into the input pane on purpose: the focus and activation
  // that follow the search dialog must not take it away again. Holds until the player leaves
  // the client or switches panes.
  void keep_searched_history_entry();
  // The oldest `removed` positions of the output pane are gone: the saved caret and selection
  // move back with their text; the saved scroll position no longer means the same place and
  // is forgotten, the caret is shown instead.
  void output_trimmed(long removed);

  // A search selected a match in the output pane: coming back restores that selection.
  void note_searched_output_match();

  Pane last_focused() const { return last_focused_; }
  bool input_mouse_selecting() const { return mouse_selecting_; }
  const std::optional<PaneViewState>& saved_output_view() const { return output_view_; }
  const std::optional<PaneViewState>& saved_input_view() const { return input_view_; }

 private:
  bool input_scrolling() const;
  void return_to_live_if_parked();
  void post_focus_input_end_twice();
  void output_caret_to_newest_line();
  void output_caret_off_the_empty_end();
  void restore(Pane pane, const PaneViewState& view);
  void speak(std::string_view text);

  const bool mac_;
  const ClientState& state_;
  FocusPanes& panes_;
  InputView& input_;
  CommandHistory& history_;
  InterfaceThread& ui_;
  Hooks hooks_;

  Pane last_focused_ = Pane::input;
  std::optional<PaneViewState> output_view_;
  std::optional<PaneViewState> input_view_;
  bool mouse_selecting_ = false;
  unsigned mouse_generation_ = 0;
  void _output_caret_off_the_empty_end_if_focused();
  bool keep_searched_entry_ = false;
  // The output pane followed news that arrived while the player was away; the place saved on
  // leaving no longer stands.
  bool output_followed_since_leaving_ = false;
};

}  // namespace quorinth
