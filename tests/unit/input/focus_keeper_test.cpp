/*
 * Drives a FocusKeeper through the events a toolkit would report and checks focus, caret,
 * selection, speech and history, all against in-memory fakes; copy_action is tested alone at the
 * end. A test arranges the pane state, calls the keeper's handlers, then advances the fake clock
 * or runs the posted work, since focus moves and restored views arrive later than the call.
 * Keepers built by one fixture share its panes, input text, history and counters. Order matters:
 * the view saved when the frame is deactivated is what the next activation restores.
 */
#include "core/input/focus_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "core/input/copy_action.h"
#include "fake_input_view.h"
#include "fake_interface_thread.h"

namespace quorinth {
namespace {

using testing::FakeInputView;
using testing::FakeInterfaceThread;

// Both panes: which has focus, each one's caret, selection and scroll, and the calls that move
// them. The input pane's text is the FakeInputView's, so history steps and focus rules meet.
class FakePanes final : public FocusPanes {
 public:
  explicit FakePanes(FakeInputView& input) : input_(input) {}

  // Clearing any_focus stands for focus outside both panes, while focused still remembers the last
  // pane that had it.
  bool has_focus(Pane pane) const override { return focused == pane && any_focus; }
  // The new state and the log entry are in place before on_focus runs, so a handler that re-enters
  // the keeper from the callback already sees the new focus.
  void set_focus(Pane pane) override {
    focused = pane;
    any_focus = true;
    input_.focused = pane == Pane::input;
    calls.push_back(std::string("focus ") + name(pane));
    if (on_focus) on_focus(pane);
  }
  // The method is const, so it reads with at() and not operator[]; both panes have an entry from
  // the start, so the lookup finds one.
  std::optional<PaneViewState> read_view(Pane pane) const override {
    if (unreadable) return std::nullopt;
    return views.at(pane);
  }
  void set_scroll_position(Pane pane, int position) override {
    views[pane].scroll = position;
    calls.push_back(std::string("scroll ") + name(pane) + " " + std::to_string(position));
  }
  void set_selection(Pane pane, TextRange range) override {
    views[pane].selection = range;
    calls.push_back(std::string("select ") + name(pane) + " " + std::to_string(range.from) + "-" +
                    std::to_string(range.to));
  }
  // Moving the caret collapses the selection, while set_selection leaves the caret alone. A caret
  // move made after a selection is restored would therefore wipe it out, and the tests would
  // notice.
  void set_insertion_point(Pane pane, long position) override {
    views[pane].insertion = position;
    views[pane].selection = {position, position};
    calls.push_back(std::string("caret ") + name(pane) + " " + std::to_string(position));
  }
  void show_position(Pane, long) override {}
  long last_position(Pane pane) const override {
    return pane == Pane::input ? static_cast<long>(input_.value.size()) : output_length;
  }
  long newest_line_start(Pane) const override { return newest_line; }
  void scroll_lines(Pane, int) override {}
  void scroll_input_caret_into_view() override { ++caret_shown; }
  bool left_button_down() const override { return button_down; }
  // The caret is a byte offset clamped to the text's length: with "lo" and a caret at 6 the text
  // is appended at 2, where std::string::insert would otherwise throw. The caret itself does not
  // advance.
  void insert_into_input(std::string_view utf8) override {
    const auto at = static_cast<std::size_t>(views[Pane::input].insertion);
    input_.value.insert(std::min(at, input_.value.size()), utf8);
  }

  static const char* name(Pane pane) { return pane == Pane::input ? "input" : "output"; }

  Pane focused = Pane::input;
  bool any_focus = true;
  std::map<Pane, PaneViewState> views{{Pane::input, {}}, {Pane::output, {}}};
  // The newest line starts at 480 and the text ends at 500, so a caret on the newest line can be
  // told from one at the very end.
  long output_length = 500;
  long newest_line = 480;
  bool unreadable = false;
  bool button_down = false;
  int caret_shown = 0;
  std::vector<std::string> calls;
  // Empty unless a test sets it to play the toolkit's own focus event, which then arrives inside
  // set_focus.
  std::function<void(Pane)> on_focus;

 private:
  FakeInputView& input_;
};

class focus_keeper : public ::testing::Test {
 protected:
  // Only the platform string differs between keepers made here. They act on the same panes and
  // bump the same counters, so a test using two of them must allow for what the first one left
  // behind.
  FocusKeeper make(const std::string& platform) {
    FocusKeeper::Hooks hooks;
    hooks.speak = [this](std::string_view text) { spoken.emplace_back(text); };
    hooks.interrupt_speech = [this] { ++interruptions; };
    hooks.ignore_plain_history_arrows = [this] { ++arrow_pauses; };
    hooks.apply_pending_output_autoscroll = [this] { ++autoscrolls; };
    return FocusKeeper(platform, state, panes, input, history, ui, std::move(hooks));
  }

  // Recording gives the indexes used by park_on: 0 is "look", 1 is "north", 2 is "say hi". The
  // keeper member already exists when this runs, before any history is recorded.
  void SetUp() override {
    for (const char* line : {"look", "north", "say hi"}) history.record_command(line);
    history.return_to_live_position();
    input.focused = true;
  }

  // The player recalls an entry with Up: the history is parked and the pane shows it.
  void park_on(std::size_t index) {
    history.park_on_entry(index);
    // Written by hand so that the visible text and the parked index agree, whatever the history
    // does to the view.
    input.value = history.command_history()[index];
  }

  // The keeper is already built when a test calls this, so the setting has to be looked up at the
  // time of an event and not copied at construction.
  void set_input_scrolling(bool on) { state.settings["input_scrolling"] = on; }

  ClientState state;
  FakeInputView input;
  FakePanes panes{input};
  FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  CommandHistory history{input, closing};
  std::vector<std::string> spoken;
  int interruptions = 0;
  int arrow_pauses = 0;
  int autoscrolls = 0;
  // Must stay the last member: make() hands out references to the members above, which have to be
  // constructed first and destroyed later.
  FocusKeeper keeper = make("other_Linux_x86_64");
};

TEST_F(focus_keeper, tab_from_the_input_keeps_the_edit_speaks_and_focuses_the_output_later) {
  park_on(1);
  // The text now differs from the recorded "north", so the next check can only pass if leaving the
  // pane stores the edit in the entry.
  input.value = "north edited";
  keeper.on_tab();
  EXPECT_EQ(history.command_history()[1], "north edited");
  EXPECT_EQ(spoken, (std::vector<std::string>{"Output"}));
  EXPECT_EQ(arrow_pauses, 1);
  // The output caret is placed at once, ahead of the focus, which follows after 25 ms; the two
  // steps of 24 and 1 pin down that delay.
  EXPECT_EQ(panes.views[Pane::output].insertion, 480);
  EXPECT_EQ(panes.focused, Pane::input);
  ui.advance_ms(24);
  EXPECT_EQ(panes.focused, Pane::input);
  ui.advance_ms(1);
  EXPECT_EQ(panes.focused, Pane::output);
}

TEST_F(focus_keeper, tab_back_to_the_input_returns_to_the_live_position_unless_input_scrolling) {
  for (const bool scrolling : {false, true}) {
    SCOPED_TRACE(scrolling ? "input_scrolling on" : "input_scrolling off");
    set_input_scrolling(scrolling);
    // Parked again in each pass, because the pass with input_scrolling off ends at the live
    // position.
    park_on(0);
    panes.focused = Pane::output;
    input.focused = false;
    spoken.clear();
    keeper.on_tab();
    EXPECT_EQ(spoken, (std::vector<std::string>{"Input"}));
    EXPECT_EQ(history.at_live_position(), !scrolling);
    EXPECT_EQ(input.value, scrolling ? "look" : "");
    EXPECT_TRUE(input.caret_at_end);
    // Counted after on_tab, so only later calls matter: none may have come by 25 ms when the focus
    // moves, and at least one by 30 ms.
    const int shown = panes.caret_shown;
    ui.advance_ms(25);
    EXPECT_EQ(panes.focused, Pane::input);
    EXPECT_EQ(panes.caret_shown, shown);
    ui.advance_ms(5);
    EXPECT_GT(panes.caret_shown, shown);
  }
}

TEST_F(focus_keeper, tab_says_nothing_on_macos_and_does_nothing_outside_the_panes) {
  auto mac = make("mac_apple_silicon");
  mac.on_tab();
  EXPECT_TRUE(spoken.empty());
  ui.advance_ms(25);
  EXPECT_EQ(panes.focused, Pane::output);

  panes.any_focus = false;
  // Uses the Linux keeper, which would have spoken had it moved. Silence and no pending timer
  // together show that nothing was even scheduled.
  keeper.toggle_focus_between_input_output();
  EXPECT_TRUE(spoken.empty());
  EXPECT_EQ(ui.pending_timers(), 0u);
}

TEST_F(focus_keeper, coming_back_with_input_scrolling_off_leaves_a_recalled_entry_for_live_input) {
  park_on(2);
  keeper.on_frame_activate(false);
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_TRUE(history.at_live_position());
  EXPECT_EQ(input.value, "");
  EXPECT_EQ(panes.focused, Pane::input);
  // The recalled text has been cleared, so the end of the input is position 0.
  EXPECT_EQ(panes.views[Pane::input].insertion, 0);
  EXPECT_EQ(autoscrolls, 1);
}

TEST_F(focus_keeper, coming_back_with_input_scrolling_on_restores_the_input_selection) {
  set_input_scrolling(true);
  park_on(2);
  // The fields are caret, selection and scroll: caret at 2, characters 1 to 4 selected, no scroll
  // position.
  panes.views[Pane::input] = {2, {1, 4}, std::nullopt};
  keeper.on_frame_activate(false);
  // Moves the caret to the end of "say hi" while the client is away, so the old selection can only
  // come back from the saved view.
  panes.views[Pane::input] = {6, {6, 6}, std::nullopt};
  // The toolkit reports the focus gain on the way back, with its own idea of the caret.
  panes.on_focus = [this](Pane pane) {
    if (pane == Pane::input) keeper.on_input_focus();
  };
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(panes.views[Pane::input].selection, (TextRange{1, 4}));
  EXPECT_EQ(input.value, "say hi");
  EXPECT_FALSE(history.at_live_position());
}

TEST_F(focus_keeper, coming_back_to_the_output_restores_scroll_then_selection) {
  panes.focused = Pane::output;
  panes.views[Pane::output] = {120, {100, 120}, 37};
  // Tells the keeper that the output is the pane in use before the frame loses activation;
  // last_focused confirms it below.
  keeper.on_output_focus();
  keeper.on_frame_activate(false);
  EXPECT_EQ(keeper.last_focused(), Pane::output);
  panes.focused = Pane::input;
  panes.views[Pane::output] = {500, {500, 500}, 90};
  // Drops the calls made so far, so the comparison sees only what the return does, in its order:
  // focus, scroll, then selection.
  panes.calls.clear();
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(panes.calls, (std::vector<std::string>{"focus output", "scroll output 37",
                                                   "select output 100-120"}));

  // An unreadable view is saved as nothing and restores nothing.
  panes.unreadable = true;
  keeper.on_frame_activate(false);
  panes.calls.clear();
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(panes.calls, (std::vector<std::string>{"focus output"}));
}

TEST_F(focus_keeper, a_saved_output_view_moves_with_its_text_when_the_oldest_lines_leave) {
  panes.focused = Pane::output;
  panes.views[Pane::output] = {120, {100, 120}, 37};
  keeper.on_output_focus();
  keeper.on_frame_activate(false);
  // Both ends move back by 110: 120 becomes 10, and 100 would fall to -10, so it stops at 0.
  keeper.output_trimmed(110);  // the selection's first ten characters left with the lines
  panes.focused = Pane::input;
  panes.calls.clear();
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  // The old scroll position would now show other text: the selection is shown instead.
  EXPECT_EQ(panes.calls, (std::vector<std::string>{"focus output", "select output 0-10"}));
}

// The output ends with a line end: a caret left at the very end would sit on an empty line.
TEST_F(focus_keeper, landing_on_the_output_at_its_end_puts_the_caret_on_the_newest_line) {
  struct Case {
    const char* what;
    PaneViewState before;
    long caret_after;
  };
  // Only a bare caret at the end is moved. The third case also reaches 500, but moving its caret
  // would collapse the selection, so it stays at 400.
  const Case cases[] = {
      {"at the end", {500, {500, 500}, 0}, 480},
      {"reading further up", {120, {120, 120}, 0}, 120},
      {"with a selection up to the end", {400, {400, 500}, 0}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panes.views[Pane::output] = c.before;
    panes.focused = Pane::output;
    keeper.on_output_focus();
    EXPECT_EQ(panes.views[Pane::output].insertion, c.caret_after);
    ASSERT_TRUE(keeper.saved_output_view());
    // The saved view must hold the corrected caret too, or the next return would put it back on
    // the empty end.
    EXPECT_EQ(keeper.saved_output_view()->insertion, c.caret_after);
  }

  // Control+End goes to the same place, only while the output pane has the focus.
  panes.views[Pane::output] = {10, {10, 10}, 0};
  EXPECT_TRUE(keeper.on_output_ctrl_end());
  EXPECT_EQ(panes.views[Pane::output].insertion, 480);
  panes.focused = Pane::input;
  panes.views[Pane::output] = {10, {10, 10}, 0};
  // Returns false when it does not act, and the caret stays at 10.
  EXPECT_FALSE(keeper.on_output_ctrl_end());
  EXPECT_EQ(panes.views[Pane::output].insertion, 10);
}

TEST_F(focus_keeper, news_followed_on_coming_back_leaves_the_output_caret_on_the_newest_line) {
  // The pipeline's follow-up scroll puts the caret on the empty end, after the focus returned.
  FocusKeeper::Hooks hooks;
  // Puts the caret at 500, so the final 480 shows that the keeper corrects it after this hook has
  // run.
  hooks.apply_pending_output_autoscroll = [this] {
    panes.set_insertion_point(Pane::output, panes.output_length);
  };
  FocusKeeper back("other_Linux_x86_64", state, panes, input, history, ui, std::move(hooks));
  panes.focused = Pane::output;
  panes.views[Pane::output] = {0, {0, 0}, 0};
  back.on_output_focus();
  back.on_frame_activate(false);
  back.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(panes.views[Pane::output].insertion, 480);

  // The input pane has the focus: the output's caret is nobody's reading place.
  panes.focused = Pane::input;
  panes.views[Pane::output] = {500, {500, 500}, 0};
  back.on_output_followed();
  EXPECT_EQ(panes.views[Pane::output].insertion, 500);
}

TEST_F(focus_keeper, a_click_that_starts_a_selection_leaves_the_input_pane_as_it_was) {
  park_on(1);
  panes.views[Pane::input].insertion = 2;
  // The press is reported before the focus gain, and that order lets the keeper tell a click from
  // a keyboard move.
  keeper.on_input_mouse_down();
  keeper.on_input_focus();
  ui.run_all_posted();
  EXPECT_EQ(input.value, "north");
  EXPECT_EQ(panes.views[Pane::input].insertion, 2);

  // Without the mouse the same focus gain goes to the live position at the end.
  keeper.on_input_mouse_leave(false);
  keeper.on_input_focus();
  ui.run_all_posted();
  EXPECT_EQ(input.value, "");
  EXPECT_TRUE(history.at_live_position());
}

TEST_F(focus_keeper, the_mouse_flag_drops_fifty_milliseconds_after_the_last_release) {
  // The first release, at 0 ms, would drop the flag at 50. The second press at 30 calls that off,
  // so the flag still stands at 60. The release at 60 starts a new wait: set at 109, dropped at
  // 110.
  keeper.on_input_mouse_down();
  keeper.on_input_mouse_up();
  ui.advance_ms(30);
  keeper.on_input_mouse_down();
  ui.advance_ms(30);
  EXPECT_TRUE(keeper.input_mouse_selecting());
  keeper.on_input_mouse_up();
  ui.advance_ms(49);
  EXPECT_TRUE(keeper.input_mouse_selecting());
  ui.advance_ms(1);
  EXPECT_FALSE(keeper.input_mouse_selecting());

  keeper.on_input_mouse_down();
  // With true, leaving the pane keeps the selection going, unlike the call with false in the click
  // test.
  keeper.on_input_mouse_leave(true);
  EXPECT_TRUE(keeper.input_mouse_selecting());
}

TEST_F(focus_keeper, characters_typed_in_the_output_move_to_the_input_unless_they_are_commands) {
  struct Case {
    const char* what;
    char32_t code;
    bool control;
    bool alt;
    bool output_focused;
    bool moved;
  };
  // Delete has code 127, above the printable ASCII range, so a test for codes below 32 alone would
  // let it through.
  const Case cases[] = {
      {"a letter", U'k', false, false, true, true},
      {"a letter beyond ASCII", U'\u00e9', false, false, true, true},
      {"Ctrl+letter", U'a', true, false, true, false},
      {"Alt+letter", U'a', false, true, true, false},
      {"a control character", U'\t', false, false, true, false},
      {"no character", 0, false, false, true, false},
      {"delete", 127, false, false, true, false},
      {"output without focus", U'k', false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input.value = "lo";
    panes.views[Pane::input].insertion = 2;
    panes.focused = c.output_focused ? Pane::output : Pane::input;
    EXPECT_EQ(keeper.on_output_char_to_input(c.code, c.control, c.alt), c.moved);
    if (c.moved) {
      EXPECT_EQ(panes.focused, Pane::input);
      EXPECT_EQ(input.value.substr(0, 2), "lo");
      // Only growth is checked, since the number of bytes varies: 'k' adds one in UTF-8 and U+00E9
      // adds two.
      EXPECT_GT(input.value.size(), 2u);
    } else {
      EXPECT_EQ(input.value, "lo");
    }
  }
}

TEST_F(focus_keeper, a_searched_history_entry_survives_the_dialog_but_not_leaving_the_client) {
  keeper.on_frame_activate(false);  // the search dialog opens
  park_on(0);
  keeper.keep_searched_history_entry();
  // This focus gain arrives before the frame is active again and must not send the history back to
  // the live position.
  keeper.on_input_focus();
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(input.value, "look");
  EXPECT_FALSE(history.at_live_position());

  // The protection covers a single return. This second round trip behaves like a plain one with
  // input_scrolling off and drops the recalled entry.
  keeper.on_frame_activate(false);  // another application
  keeper.on_frame_activate(true);
  ui.run_all_posted();
  EXPECT_EQ(input.value, "");
  EXPECT_TRUE(history.at_live_position());
}

TEST_F(focus_keeper, typing_interrupts_speech_only_on_macos_and_keeps_the_caret_in_view) {
  input.value = "l";
  keeper.on_input_text();
  ui.run_all_posted();
  EXPECT_EQ(interruptions, 0);
  EXPECT_EQ(panes.caret_shown, 1);
  auto mac = make("mac_intel");
  mac.on_input_text();
  EXPECT_EQ(interruptions, 1);
  // Emptying the input also reports a text change, but with nothing in it speech is left alone and
  // the count stays at 1.
  input.value.clear();
  mac.on_input_text();
  EXPECT_EQ(interruptions, 1);
}

TEST(copy_action, copies_the_focused_pane_and_says_so_first) {
  const std::vector<std::string> history = {"look", "", "say hi"};
  // Escape sequences and the closing line end are expected to vanish from the copied output,
  // leaving "Bold text".
  auto output = [] { return std::string("\x1b[1mBold\x1b[0m text\r\n"); };
  const auto from_output = copy_action(true, false, output, history);
  ASSERT_TRUE(from_output);
  EXPECT_EQ(from_output->announcement, "Copied output buffer to clipboard.");
  EXPECT_EQ(from_output->text, "Bold text");
  const auto from_input = copy_action(false, true, output, history);
  ASSERT_TRUE(from_input);
  EXPECT_EQ(from_input->announcement, "Copied input buffer to clipboard.");
  // The empty history entry keeps its place as a blank line, hence two newlines in a row.
  EXPECT_EQ(from_input->text, "look\n\nsay hi");
  // With neither pane focused there is no result, so there is nothing to announce or copy.
  EXPECT_FALSE(copy_action(false, false, output, history));
}

}  // namespace
}  // namespace quorinth
