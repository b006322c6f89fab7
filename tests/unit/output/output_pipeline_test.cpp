#include "core/output/output_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "error_log_capture.h"
#include "fake_interface_thread.h"
#include "fake_output_view.h"

namespace quorinth {
namespace {

using testing::ErrorLogCapture;
using testing::FakeInterfaceThread;
using testing::FakeOutputView;

// Remembers each hand-over to speech together with what the pane showed at that moment.
class RecordingSpeech final : public OutputSpeech {
 public:
  struct HandOver {
    std::vector<SpeechChunk> chunks;
    std::string pane_text;
  };

  bool speech_available() override { return available; }
  bool _fast_reader_enabled() const override { return fast; }
  void _speak_output_speech_chunks(const std::vector<SpeechChunk>& chunks) override {
    hand_overs.push_back(HandOver{chunks, view->text});
    if (on_speak) on_speak();
  }
  std::vector<std::string> spoken_lines() const {
    std::vector<std::string> out;
    for (const auto& h : hand_overs) {
      for (const auto& c : h.chunks) out.insert(out.end(), c.lines.begin(), c.lines.end());
    }
    return out;
  }

  const FakeOutputView* view = nullptr;
  bool available = true;
  bool fast = false;
  std::vector<HandOver> hand_overs;
  std::function<void()> on_speak;
};

class output_pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    speech.view = &view;
    pipeline.set_speech(&speech);
    pipeline.attach_view(&view);
  }

  void show(const std::string& text) {
    pipeline.update_output(text);
    ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  }

  ErrorLogCapture errors;
  ClientState state;
  FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  FakeOutputView view;
  RecordingSpeech speech;
  bool app_focused = true;
  bool scrolling_blocked = false;
  bool connected = true;
  OutputPipeline pipeline{state, ui, closing,
                          OutputPipeline::Hooks{
                              .is_focused = [this] { return app_focused; },
                              .scrolling_blocked = [this] { return scrolling_blocked; },
                              .is_special_text =
                                  [this](std::string_view line) {
                                    return connected ? is_special_text(line)
                                                     : _plain_text_line(line);
                                  },
                          }};
};

TEST_F(output_pipeline, ten_lines_within_the_flush_delay_give_one_update_spoken_after_it_shows) {
  for (int i = 0; i < 10; ++i) pipeline.update_output("line " + std::to_string(i) + "\n");
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS - 1);
  EXPECT_TRUE(view.text.empty());
  EXPECT_TRUE(speech.hand_overs.empty());

  ui.advance_ms(1);
  EXPECT_EQ(ui.timer_delays(), (std::vector<int>{8}));
  EXPECT_EQ(view.thaws, 1);
  ASSERT_EQ(speech.hand_overs.size(), 1u);
  EXPECT_EQ(speech.hand_overs[0].chunks.size(), 10u);
  std::string all;
  for (int i = 0; i < 10; ++i) all += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(speech.hand_overs[0].pane_text, all);
  EXPECT_EQ(speech.spoken_lines().back(), "line 9");

  // The next arrival starts a new batch with a timer of its own.
  show("later\n");
  EXPECT_EQ(speech.hand_overs.size(), 2u);
  EXPECT_EQ(view.thaws, 2);
}

TEST_F(output_pipeline, a_flood_is_shown_in_portions_each_spoken_only_after_it_shows) {
  // As the speech router does before it speaks: show what is pending first.
  speech.on_speak = [this] {
    if (pipeline.has_pending_output()) pipeline._flush_output_queued();
  };
  const std::string filler(1000, 'x');
  std::string all;
  for (int i = 0; i < 100; ++i) {
    const std::string line = std::to_string(i) + filler + "\n";
    pipeline.update_output(line);
    all += line;
  }
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  // Whole reads up to the budget, and the rest waits for its own turn.
  const std::size_t per_portion = OutputPipeline::FLUSH_BUDGET_BYTES / (filler.size() + 3) + 1;
  EXPECT_EQ(view.text, all.substr(0, view.text.size()));
  EXPECT_EQ(speech.hand_overs.size(), 1u);
  EXPECT_EQ(speech.spoken_lines().size(), per_portion);

  ui.run_posted_once();
  EXPECT_EQ(speech.hand_overs.size(), 2u);
  // An interruption drops the speech still waiting, never the text.
  pipeline.clear_pending_speech();
  ui.run_all_posted();
  EXPECT_EQ(view.text, all);
  EXPECT_EQ(speech.spoken_lines().size(), 2 * per_portion);
  for (const auto& hand_over : speech.hand_overs) {
    const std::string& last = hand_over.chunks.back().lines.back();
    EXPECT_TRUE(hand_over.pane_text.ends_with(last + "\n")) << last.substr(0, 3);
  }

  // Flushing on demand takes everything at once.
  for (int i = 0; i < 100; ++i) pipeline.update_output(filler + "\n");
  pipeline._flush_output_queued();
  EXPECT_EQ(view.text.size(), all.size() + 100 * (filler.size() + 1));
  EXPECT_FALSE(pipeline.has_pending_output());
}

TEST_F(output_pipeline, the_pane_shows_lines_by_the_blank_line_tab_and_marker_rules) {
  struct Case {
    const char* name;
    std::string text;
    bool blank_lines;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"voice marker removed", "hello | GAGVOICE\n", true, "hello\n"},
      {"voice marker before trailing blanks", "hello | GAGVOICE  \t\n", true, "hello\n"},
      {"gag-all line hidden", "a\nsecret | GAGALL\nb\n", true, "a\nb\n"},
      {"other marker forms shown whole", "_GAGALL then more\nx|GAGVOICE\n", true,
       "_GAGALL then more\nx|GAGVOICE\n"},
      {"blank lines kept", "a\n\n   \nb\n", true, "a\n\n   \nb\n"},
      {"blank lines dropped", "a\n\n   \nb\n", false, "a\nb\n"},
      {"tab to the next stop", "a\tb\n", true, "a   b\n"},
      {"every boundary ends a line",
       "a\rb\r\nc\x1c"
       "d\xe2\x80\xa8"
       "e",
       true, "a\nb\nc\nd\ne\n"},
      {"trailing blanks of ordinary lines kept", "x  \n", true, "x  \n"},
      {"only hidden lines: no update at all", "gone | GAGALL\n", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.text.clear();
    const int thaws_before = view.thaws;
    state.settings["blanklines_status"] = c.blank_lines;
    pipeline._update_output_box(c.text);
    EXPECT_EQ(view.text, c.shown);
    EXPECT_EQ(view.thaws - thaws_before, c.shown.empty() ? 0 : 1);
  }
}

TEST_F(output_pipeline, markers_decide_what_is_spoken_and_what_the_output_history_keeps) {
  struct Case {
    std::string line;
    std::vector<std::string> spoken;
    std::vector<std::string> history;
  };
  const std::vector<Case> cases = {
      {"hello | GAGVOICE\n", {}, {"hello"}},
      {"secret | GAGALL\n", {}, {}},
      {"_GAGALL then more words\n", {}, {"_GAGALL then more words\n"}},
      {"mid_GAGVOICE line\n", {}, {"mid_GAGVOICE line\n"}},
      {"  plain  \n", {"plain"}, {"  plain  \n"}},
      {"\x1b[31mred\x1b[0m\n", {"red"}, {"red\n"}},
      {"\n   \n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    OutputPipeline fresh(state, ui, closing, {.is_special_text = [](std::string_view l) {
                           return is_special_text(l);
                         }});
    RecordingSpeech heard;
    heard.view = &view;
    fresh.set_speech(&heard);
    fresh.attach_view(&view);
    fresh.update_output(c.line);
    ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
    EXPECT_EQ(heard.spoken_lines(), c.spoken);
    EXPECT_EQ(
        std::vector<std::string>(fresh.output_history().begin(), fresh.output_history().end()),
        c.history);
  }

  // Without a connection nothing is special: the voice marker stays in the record.
  connected = false;
  show("hello | GAGVOICE\n");
  EXPECT_EQ(pipeline.output_history().back(), "hello | GAGVOICE\n");
  EXPECT_TRUE(speech.spoken_lines().empty());
}

TEST_F(output_pipeline, speech_is_not_prepared_with_do_not_disturb_the_speech_gag_or_no_reader) {
  state.dnd_mode = true;
  show("one\n");
  state.dnd_mode = false;
  state.speech_status = true;
  show("two\n");
  state.speech_status = false;
  speech.available = false;
  show("three\n");
  EXPECT_EQ(view.text, "one\ntwo\nthree\n");
  EXPECT_TRUE(speech.hand_overs.empty());
  EXPECT_EQ(pipeline.output_history().size(), 3u);
}

TEST_F(output_pipeline, the_output_history_keeps_the_last_ten_shown_lines) {
  for (int i = 0; i < 30; ++i) pipeline.update_output("line " + std::to_string(i) + "\n");
  const auto& history = pipeline.output_history();
  ASSERT_EQ(history.size(), 10u);
  EXPECT_EQ(history.front(), "line 20\n");
  EXPECT_EQ(history.back(), "line 29\n");
}

TEST_F(output_pipeline, a_fifty_thousand_character_line_is_shown_as_lines_of_the_display_limit) {
  // A text layout lays out a line as a whole; past the limit the line is shown in pieces, each
  // on a line of its own, and the appends stay within their own limit, in one frozen update.
  std::string line;
  while (line.size() < 50000) line += "word ";
  pipeline._update_output_box(line + "\n");
  std::string shown;
  for (const auto& append : view.appends) {
    EXPECT_LE(append.text.size(), OutputPipeline::APPEND_PIECE_MAX);
    EXPECT_EQ(append.freeze_depth, 1);
    shown += append.text;
  }
  std::string expected;
  for (std::size_t from = 0; from < line.size(); from += SHOWN_LINE_MAX_BYTES) {
    expected += line.substr(from, SHOWN_LINE_MAX_BYTES) + "\n";
  }
  EXPECT_TRUE(shown == expected);
  EXPECT_EQ(view.freeze_depth, 0);
  EXPECT_EQ(view.thaws, 1);

  // Without a place to wrap, the pieces are much shorter.
  view.appends.clear();
  pipeline._update_output_box(std::string(5000, '7') + "\n");
  shown.clear();
  for (const auto& append : view.appends) shown += append.text;
  const std::string run(SHOWN_UNBROKEN_MAX_BYTES, '7');
  EXPECT_TRUE(shown == run + "\n" + run + "\n" + run + "\n" + run + "\n" +
                          std::string(5000 - 4 * SHOWN_UNBROKEN_MAX_BYTES, '7') + "\n");
}

TEST_F(output_pipeline, controls_overrides_and_piled_marks_never_reach_the_pane_or_speech) {
  const std::string acute = "\xCC\x81";
  std::string marks;
  for (int i = 0; i < 1000; ++i) marks += acute;
  std::string kept_marks;
  for (std::size_t i = 0; i < MAX_JOINED_MARKS; ++i) kept_marks += acute;
  // One read: a NUL in one line used to cost every line of it.
  using namespace std::string_literals;
  show("before\nthe dra\0gon\x07 roars\n"s +
       "\x1b[31mred \x01\xE2\x80\xAEreversed\x1b[0m\n" + "a" + marks + "\nafter\n");
  EXPECT_EQ(view.text, "before\nthe dragon roars\nred reversed\na" + kept_marks + "\nafter\n");
  EXPECT_EQ(speech.spoken_lines(), (std::vector<std::string>{"before", "the dragon roars",
                                                              "red reversed", "a" + kept_marks,
                                                              "after"}));
  EXPECT_EQ(pipeline.output_history()[2], "red reversed\n");
  EXPECT_EQ(pipeline.output_history()[3], "a" + kept_marks + "\n");
}

TEST_F(output_pipeline, a_portion_of_megabyte_lines_is_shown_a_budget_at_a_time_then_spoken) {
  const std::string line(1 << 20, '5');
  pipeline.update_output(line + "\n\x1b[32m" + line + "\x1b[0m\n");
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  EXPECT_LE(view.text.size(), 2 * OutputPipeline::FLUSH_BUDGET_BYTES);
  EXPECT_TRUE(speech.hand_overs.empty());
  int updates = 1;
  while (ui.run_posted_once()) ++updates;
  EXPECT_GE(updates, static_cast<int>(2 * line.size() / OutputPipeline::FLUSH_BUDGET_BYTES));
  // Every digit is shown, in lines no longer than the display limit, and spoken once all is.
  EXPECT_EQ(std::count(view.text.begin(), view.text.end(), '5'), 2 * (1 << 20));
  std::size_t longest = 0;
  for (std::string_view rest = view.text; !rest.empty();) {
    const auto end = rest.find('\n');
    longest = std::max(longest, end);
    rest.remove_prefix(end + 1);
  }
  EXPECT_LE(longest, SHOWN_UNBROKEN_MAX_BYTES);
  ASSERT_EQ(speech.hand_overs.size(), 1u);
  EXPECT_EQ(speech.hand_overs[0].pane_text, view.text);
}

TEST_F(output_pipeline, equal_styles_are_appended_together_and_colours_carry_to_the_next_batch) {
  const StyleKey plain = view.style_key(TextStyle{});
  const StyleKey red = view.style_key(TextStyle{.fg = basic_colour(1)});
  const StyleKey green = view.style_key(TextStyle{.fg = basic_colour(2)});

  // Runs that differ only in strike-through render alike and go in as one.
  pipeline._update_output_box("\x1b[31mab\x1b[31mcd\x1b[9me\x1b[0mfg\n");
  ASSERT_EQ(view.appends.size(), 2u);
  EXPECT_EQ(view.appends[0].text, "abcde");
  EXPECT_EQ(view.appends[0].style, red);
  EXPECT_EQ(view.appends[1].text, "fg\n");
  EXPECT_EQ(view.appends[1].style, plain);

  view.appends.clear();
  pipeline._update_output_box("g\x1b[32m");
  pipeline._update_output_box("plain text takes the pane's current style\n");
  pipeline._update_output_box("h\x1b[0m!\n");
  ASSERT_EQ(view.appends.size(), 5u);
  EXPECT_EQ(view.appends[1].text, "\n");
  EXPECT_EQ(view.appends[1].style, green);
  EXPECT_EQ(view.appends[2].style, green);
  EXPECT_EQ(view.appends[3].text, "h");
  EXPECT_EQ(view.appends[3].style, green);
  EXPECT_EQ(view.appends[4].style, plain);
}

TEST_F(output_pipeline, new_output_keeps_the_readers_place_or_scrolls_to_the_bottom) {
  struct Case {
    const char* name;
    bool pane_focused;
    TextRange selection;
    bool blocked;
    std::vector<std::string> calls;
    std::size_t autoscrolls;
  };
  const std::vector<Case> cases = {
      {"selection kept", false, {2, 5}, false, {"set_selection"}, 0},
      {"selection kept and shown in a focused pane",
       true,
       {2, 5},
       false,
       {"set_selection", "show_position 5"},
       0},
      {"caret kept in a focused pane", true, {3, 3}, false, {"set_insertion_point 3"}, 0},
      {"scroll lock keeps the view still",
       false,
       {3, 3},
       true,
       {"set_scroll_position 7", "set_insertion_point 3"},
       0},
      {"otherwise the pane scrolls to the bottom", false, {3, 3}, false, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.text = "0123456789";
    view.calls.clear();
    view.focused = c.pane_focused;
    view.selected = c.selection;
    view.insertion = c.selection.to;
    view.scroll = 7;
    scrolling_blocked = c.blocked;
    const std::size_t posts_before = ui.posted_count();
    pipeline._update_output_box("more\n");
    EXPECT_EQ(view.calls, c.calls);
    EXPECT_EQ(view.selected, c.selection);
    EXPECT_EQ(ui.posted_count() - posts_before, c.autoscrolls);
    ui.run_all_posted();
  }
}

TEST_F(output_pipeline, autoscroll_requests_coalesce_and_wait_for_the_window_to_come_back) {
  view.text = "abc";
  pipeline._update_output_box("one\n");
  pipeline._update_output_box("two\n");
  pipeline._update_output_box("three\n");
  EXPECT_EQ(ui.pending_posts(), 1u);
  view.calls.clear();
  ui.run_all_posted();
  const auto end = std::to_string(view.text.size());
  EXPECT_EQ(view.calls,
            (std::vector<std::string>{"set_insertion_point " + end, "show_position " + end,
                                      "scroll_lines 1", "scroll_lines -1"}));

  // In the background the scroll waits, and no new request is handed over meanwhile.
  app_focused = false;
  view.calls.clear();
  pipeline._update_output_box("four\n");
  ui.run_all_posted();
  pipeline._update_output_box("five\n");
  EXPECT_EQ(ui.pending_posts(), 0u);
  EXPECT_TRUE(pipeline.output_autoscroll_pending());
  EXPECT_TRUE(view.calls.empty());

  app_focused = true;
  pipeline._apply_pending_output_autoscroll();
  EXPECT_FALSE(pipeline.output_autoscroll_pending());
  EXPECT_EQ(view.calls.back(), "scroll_lines -1");
}

// A focused window whose pane answers `newest` for where its newest line starts.
OutputPipeline::Hooks focused_with_newest_line_at(long& newest) {
  return OutputPipeline::Hooks{.is_focused = [] { return true; },
                               .newest_line_start = [&newest] { return newest; }};
}

// Resting on the newest line, the caret need not move when the pane gains the focus.
TEST_F(output_pipeline, following_the_end_rests_the_caret_on_the_newest_line_and_shows_the_end) {
  long newest = 4;
  OutputPipeline follows{state, ui, closing, focused_with_newest_line_at(newest)};
  follows.attach_view(&view);
  view.text = "one\ntwo\n";
  follows._apply_pending_output_autoscroll();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"set_insertion_point 4", "show_position 8",
                                                  "scroll_lines 1", "scroll_lines -1"}));
  // An answer past the end (no pane to ask) leaves the caret at the end.
  newest = 1000;
  view.calls.clear();
  ui.advance_ms(OutputPipeline::CARET_FOLLOW_INTERVAL_MS);
  follows._apply_pending_output_autoscroll();
  EXPECT_EQ(view.calls.front(), "set_insertion_point 8");
}

// Inside a flood's caret interval the caret waits, but not for a player coming back to the
// window: the pane is read at once.
TEST_F(output_pipeline, coming_back_puts_the_caret_on_the_newest_line_inside_the_interval) {
  long newest = 4;
  OutputPipeline follows{state, ui, closing, focused_with_newest_line_at(newest)};
  follows.attach_view(&view);
  view.text = "one\ntwo\n";
  follows._apply_pending_output_autoscroll(false);
  view.text = "one\ntwo\nthree\n";
  newest = 8;
  view.calls.clear();
  follows._apply_pending_output_autoscroll(false);
  EXPECT_EQ(view.calls.front(), "show_position 14");
  view.calls.clear();
  follows._apply_pending_output_autoscroll();
  EXPECT_EQ(view.calls.front(), "set_insertion_point 8");
}

// Each caret move may have the toolkit lay out the caret's line again; a flood must not pay
// for one per update, yet the caret must end on the newest line before the player comes.
TEST_F(output_pipeline, following_a_flood_moves_the_caret_once_per_interval_and_once_at_its_end) {
  struct Case {
    const char* name;
    std::function<void()> before_interval_ends;
    int moves_at_interval_end;
  };
  const Case cases[] = {
      {"unfocused", [] {}, 1},
      {"the player came to the pane", [this] { view.focused = true; }, 0},
      {"the player is reading back", [this] { scrolling_blocked = true; }, 0},
      {"the player selected text", [this] { view.selected = {0, 4}; }, 0},
  };
  const auto caret_moves = [this] {
    return std::count_if(view.calls.begin(), view.calls.end(), [](const std::string& call) {
      return call.starts_with("set_insertion_point");
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.focused = false;
    scrolling_blocked = false;
    view.selected = {};
    ui.advance_ms(OutputPipeline::CARET_FOLLOW_INTERVAL_MS);
    view.calls.clear();
    for (int i = 0; i < 5; ++i) {
      pipeline._update_output_box("line " + std::to_string(i) + "\n");
      ui.run_all_posted();
    }
    EXPECT_EQ(caret_moves(), 1) << "only the first follow of the interval moves the caret";
    EXPECT_EQ(view.calls.back(), "scroll_lines -1") << "every update is still followed";
    c.before_interval_ends();
    view.calls.clear();
    ui.advance_ms(OutputPipeline::CARET_FOLLOW_INTERVAL_MS);
    EXPECT_EQ(caret_moves(), c.moves_at_interval_end);
    if (c.moves_at_interval_end > 0) {
      EXPECT_EQ(view.calls.back(), "set_insertion_point " + std::to_string(view.text.size()));
    }
    view.calls.clear();
    ui.advance_ms(OutputPipeline::CARET_FOLLOW_INTERVAL_MS);
    EXPECT_EQ(caret_moves(), 0) << "a quiet pane leaves its caret alone";
  }
}

TEST_F(output_pipeline, the_text_waiting_to_be_shown_is_reported_as_it_grows_and_shrinks) {
  std::vector<std::size_t> reported;
  OutputPipeline counted{state, ui, closing,
                         OutputPipeline::Hooks{.backlog_changed = [&](std::size_t bytes) {
                           reported.push_back(bytes);
                         }}};
  counted.attach_view(&view);
  const std::string read(20 * 1024, 'x');
  counted.update_output(read + "\n");
  counted.update_output(read + "\n");
  counted.queue_announcement("Hi", std::nullopt);
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  // One portion takes whole reads up to its budget; the rest waits for the next.
  const std::size_t one = read.size() + 1;
  EXPECT_EQ(reported, (std::vector<std::size_t>{one, 2 * one, 2 * one + 3, 3}));
  ui.run_all_posted();
  EXPECT_EQ(reported.back(), 0u);
}

TEST_F(output_pipeline, a_failing_append_is_logged_and_leaves_the_pane_thawed_and_the_batch_used) {
  view.fail_appends = true;
  show("lost\n");
  EXPECT_EQ(errors.count("Error in _update_output_box: append refused"), 1u);
  EXPECT_EQ(view.freeze_depth, 0);
  EXPECT_EQ(view.thaws, 1);
  view.fail_appends = false;
  show("next\n");
  EXPECT_EQ(view.text, "next\n");
}

TEST_F(output_pipeline, text_waits_for_the_pane_and_is_dropped_at_shut_down) {
  OutputPipeline early(state, ui, closing, {});
  early.update_output("before the window\n");
  ui.advance_ms(50);
  early.attach_view(&view);
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  EXPECT_EQ(view.text, "before the window\n");

  pipeline.update_output("pending at close\n");
  closing = true;
  ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  EXPECT_EQ(view.text, "before the window\n");
}

}  // namespace
}  // namespace quorinth
