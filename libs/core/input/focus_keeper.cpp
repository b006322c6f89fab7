#include "core/input/focus_keeper.h"

#include <exception>
#include <utility>

#include "core/app/quietly.h"
#include "core/logs/error_log.h"
#include "core/output/scrollback.h"
#include "core/text/utf8.h"

namespace quorinth {

FocusKeeper::FocusKeeper(std::string platform_kind, const ClientState& state, FocusPanes& panes,
                         InputView& input, CommandHistory& history, InterfaceThread& ui,
                         Hooks hooks)
    : mac_(platform_kind.find("mac") != std::string::npos),
      state_(state),
      panes_(panes),
      input_(input),
      history_(history),
      ui_(ui),
      hooks_(std::move(hooks)) {}

void FocusKeeper::reset() {
  last_focused_ = Pane::input;
  output_view_.reset();
  input_view_.reset();
  mouse_selecting_ = false;
  ++mouse_generation_;
  keep_searched_entry_ = false;
}

bool FocusKeeper::input_scrolling() const { return client_flag(state_, "input_scrolling"); }

bool FocusKeeper::_is_input_focused() const {
  bool focused = false;
  quietly([&] { focused = panes_.has_focus(Pane::input); });
  return focused;
}

bool FocusKeeper::_is_output_focused() const {
  bool focused = false;
  quietly([&] { focused = panes_.has_focus(Pane::output); });
  return focused;
}

void FocusKeeper::speak(std::string_view text) {
  if (hooks_.speak) quietly([&] { hooks_.speak(text); });
}

void FocusKeeper::return_to_live_if_parked() {
  if (keep_searched_entry_ || history_.at_live_position()) return;
  history_.return_to_live_position();
  quietly([&] { input_.clear(); });
}

void FocusKeeper::post_focus_input_end_twice() {
  // Once for the focus change in flight and once for what the toolkit does after it, which
  // may put the caret back where the click or the window manager left it.
  ui_.safe_call_after([this] { _focus_input_end(); });
  ui_.safe_call_after([this] { _focus_input_end(); });
}

void FocusKeeper::on_input_focus() {
  last_focused_ = Pane::input;
  _save_output_view();
  bool mouse = mouse_selecting_;
  if (!mouse) quietly([&] { mouse = panes_.left_button_down(); });
  if (input_scrolling()) {
    _save_input_view();
    return;
  }
  // A click that starts a selection must find the text where it was.
  if (mouse) return;
  return_to_live_if_parked();
  post_focus_input_end_twice();
}

void FocusKeeper::output_caret_to_newest_line() {
  quietly([&] { panes_.set_insertion_point(Pane::output, panes_.newest_line_start(Pane::output)); });
}

void FocusKeeper::output_caret_off_the_empty_end() {
  // The output always ends with a line end, so a caret left at the end sits on an empty line
  // and the screen reader would say "blank" where the player expects the newest line.
  quietly([&] {
    const auto view = panes_.read_view(Pane::output);
    if (view && view->selection.empty() && view->insertion >= panes_.last_position(Pane::output)) {
      output_caret_to_newest_line();
    }
  });
}

void FocusKeeper::on_output_focus() {
  last_focused_ = Pane::output;
  output_caret_off_the_empty_end();
  _save_output_view();
  if (input_scrolling()) _save_input_view();
}

void FocusKeeper::on_frame_activate(bool active) {
  if (!active) {
    keep_searched_entry_ = false;
    output_followed_since_leaving_ = false;
    if (_is_output_focused()) {
      last_focused_ = Pane::output;
    } else if (_is_input_focused()) {
      last_focused_ = Pane::input;
    }
    _save_output_view();
    if (input_scrolling()) {
      _save_input_view();
    } else {
      input_view_.reset();
    }
    return;
  }
  ui_.safe_call_after([this] {
    // Focusing a pane reports a focus gain that saves the pane's view again; restore what was
    // saved when the player left, not what the toolkit shows for a moment on the way back.
    if (last_focused_ == Pane::output) {
      const auto saved = output_view_;
      quietly([&] { panes_.set_focus(Pane::output); });
      output_view_ = saved;
      // The activation may already have followed the news, before this turn came.
      if (!output_followed_since_leaving_) _restore_output_view();
    } else {
      const auto saved = input_view_;
      quietly([&] { panes_.set_focus(Pane::input); });
      if (input_scrolling()) {
        input_view_ = saved;
        _restore_input_view();
      } else {
        post_focus_input_end_twice();
      }
    }
  });
  ui_.safe_call_after([this] {
    if (hooks_.apply_pending_output_autoscroll) {
      quietly([&] { hooks_.apply_pending_output_autoscroll(); });
    }
    _output_caret_off_the_empty_end_if_focused();
  });
}

void FocusKeeper::on_output_followed() {
  output_followed_since_leaving_ = true;
  _output_caret_off_the_empty_end_if_focused();
}

void FocusKeeper::_output_caret_off_the_empty_end_if_focused() {
  // Following the news leaves the caret on the empty end; the reader would say "blank".
  if (_is_output_focused()) output_caret_off_the_empty_end();
}

void FocusKeeper::_focus_input_end() {
  return_to_live_if_parked();
  quietly([&] { panes_.set_focus(Pane::input); });
  quietly([&] {
    const long last = panes_.last_position(Pane::input);
    panes_.set_insertion_point(Pane::input, last);
    panes_.show_position(Pane::input, last);
  });
  _scroll_input_caret_into_view();
  quietly([&] { panes_.scroll_lines(Pane::input, 10000); });
}

void FocusKeeper::_scroll_input_caret_into_view() {
  quietly([&] { panes_.scroll_input_caret_into_view(); });
}

void FocusKeeper::_ensure_input_caret_visible() {
  _scroll_input_caret_into_view();
  ui_.safe_call_after([this] { _scroll_input_caret_into_view(); });
}

void FocusKeeper::_save_input_view() {
  if (!input_scrolling()) {
    input_view_.reset();
    return;
  }
  std::optional<PaneViewState> view;
  quietly([&] { view = panes_.read_view(Pane::input); });
  if (view) view->scroll.reset();
  input_view_ = view;
}

void FocusKeeper::_save_output_view() {
  std::optional<PaneViewState> view;
  quietly([&] { view = panes_.read_view(Pane::output); });
  output_view_ = view;
}

void FocusKeeper::output_trimmed(long removed) {
  if (!output_view_ || removed <= 0) return;
  output_view_->insertion = shifted_after_trim(output_view_->insertion, removed);
  output_view_->selection = shifted_after_trim(output_view_->selection, removed);
  output_view_->scroll.reset();
}

void FocusKeeper::restore(Pane pane, const PaneViewState& view) {
  if (view.scroll) quietly([&] { panes_.set_scroll_position(pane, *view.scroll); });
  if (view.selection.to > view.selection.from) {
    quietly([&] {
      panes_.set_selection(pane, view.selection);
      panes_.show_position(pane, view.selection.to);
    });
  } else {
    quietly([&] {
      panes_.set_insertion_point(pane, view.insertion);
      panes_.show_position(pane, view.insertion);
    });
  }
}

void FocusKeeper::_restore_input_view() {
  if (!input_scrolling() || !input_view_) return;
  restore(Pane::input, *input_view_);
}

void FocusKeeper::_restore_output_view() {
  if (output_view_) restore(Pane::output, *output_view_);
}

void FocusKeeper::on_input_mouse_down() {
  mouse_selecting_ = true;
  ++mouse_generation_;
}

void FocusKeeper::on_input_mouse_up() {
  const unsigned generation = ++mouse_generation_;
  // A press that follows within the delay starts a selection of its own and keeps the flag.
  const bool started = ui_.call_later(MOUSE_RELEASE_DELAY_MS, [this, generation] {
    if (generation == mouse_generation_) mouse_selecting_ = false;
  });
  if (!started) mouse_selecting_ = false;
}

void FocusKeeper::on_input_mouse_leave(bool left_button_down) {
  if (left_button_down) return;
  mouse_selecting_ = false;
  ++mouse_generation_;
}

void FocusKeeper::on_input_text() {
  try {
    if (mac_ && !input_.text().empty() && input_.has_focus() && hooks_.interrupt_speech) {
      hooks_.interrupt_speech();
    }
  } catch (const std::exception& e) {
    log_client_error(std::string("Error in on_input_text: ") + e.what(),
                     "Output window text handling.");
  } catch (...) {
    log_client_error("Error in on_input_text: unknown error", "Output window text handling.");
  }
  ui_.safe_call_after([this] { _scroll_input_caret_into_view(); });
}

bool FocusKeeper::on_output_char_to_input(char32_t code, bool command_or_control, bool alt) {
  try {
    // DEL is as much a control character as those below the space.
    if (command_or_control || alt || code < 32 || code == 127) return false;
    if (!_is_output_focused()) return false;
    panes_.set_focus(Pane::input);
    // The toolkit may report the focus gain only later; the character must land in the pane
    // as the focus rules leave it, so they run now.
    on_input_focus();
    panes_.insert_into_input(encode_utf8(std::u32string(1, code)));
    return true;
  } catch (const std::exception& e) {
    log_client_error(std::string("Error in on_output_char_to_input: ") + e.what(),
                     "Output window typing redirect.");
  } catch (...) {
    log_client_error("Error in on_output_char_to_input: unknown error",
                     "Output window typing redirect.");
  }
  return false;
}

bool FocusKeeper::on_output_ctrl_end() {
  if (!_is_output_focused()) return false;
  output_caret_to_newest_line();
  quietly([&] { panes_.show_position(Pane::output, panes_.last_position(Pane::output)); });
  return true;
}

void FocusKeeper::on_tab() {
  if (hooks_.ignore_plain_history_arrows) quietly([&] { hooks_.ignore_plain_history_arrows(); });
  output_caret_to_newest_line();
  toggle_focus_between_input_output();
}

void FocusKeeper::toggle_focus_between_input_output() {
  if (_is_input_focused()) {
    keep_searched_entry_ = false;
    history_._commit_current_history_edit();
    output_caret_to_newest_line();
    if (!mac_) speak("Output");
    ui_.call_later(TAB_OUTPUT_FOCUS_DELAY_MS,
                   [this] { quietly([&] { panes_.set_focus(Pane::output); }); });
  } else if (_is_output_focused()) {
    keep_searched_entry_ = false;
    if (!mac_) speak("Input");
    if (!input_scrolling() && !history_.at_live_position()) {
      history_.return_to_live_position();
      quietly([&] { input_.clear(); });
    }
    ui_.call_later(TAB_INPUT_FOCUS_DELAY_MS,
                   [this] { quietly([&] { panes_.set_focus(Pane::input); }); });
    quietly([&] { input_.move_caret_to_end(); });
    ui_.call_later(TAB_INPUT_CARET_DELAY_MS, [this] { _ensure_input_caret_visible(); });
  }
}

void FocusKeeper::keep_searched_history_entry() {
  last_focused_ = Pane::input;
  keep_searched_entry_ = true;
}

void FocusKeeper::note_searched_output_match() {
  last_focused_ = Pane::output;
  _save_output_view();
}

}  // namespace quorinth
