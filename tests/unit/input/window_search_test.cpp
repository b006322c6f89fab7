#include "core/input/window_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace quorinth {
namespace {

TEST(build_matches, finds_non_overlapping_case_insensitive_offsets_in_characters) {
  const struct {
    const char* text;
    const char* term;
    std::vector<long> offsets;
  } cases[] = {
      {"aaaa", "aa", {0, 2}},
      {"aaa", "aa", {0}},
      {"The cat. THE END. the", "the", {0, 9, 18}},
      {"nothing here", "zebra", {}},
      {"abc", "", {}},
      {"", "a", {}},
      // Offsets count characters, not bytes: "é" and "Ü" are two bytes each.
      {"éa Üb üB", "üb", {3, 6}},
      {"ΣΟΦΙΑ σοφια", "σοφ", {0, 6}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_matches(c.text, c.term), c.offsets) << c.text << " / " << c.term;
  }
}

TEST(line_at_position, gives_the_line_around_an_offset) {
  const std::string text = "first\nsecond line\n\nlast";
  EXPECT_EQ(line_at_position(text, 0), "first");
  EXPECT_EQ(line_at_position(text, 8), "second line");
  EXPECT_EQ(line_at_position(text, 18), "");
  EXPECT_EQ(line_at_position(text, 21), "last");
  EXPECT_EQ(line_at_position(text, 999), "last");
  EXPECT_EQ(line_at_position("ñame\nzeta", 6), "zeta");
}

// A text pane and a history held in memory, behaving as the controls do.
class FakeSearchView : public SearchView {
 public:
  std::string text;
  std::optional<long> caret = 0;
  std::optional<Selection> selection = Selection{0, 0};
  std::optional<long> scroll = 0;
  std::vector<std::string> history;
  std::size_t parked = 0;
  std::vector<std::string> spoken;
  int bells = 0;

  std::string output_text() override { return text; }
  std::optional<long> output_insertion_point() override { return caret; }
  std::optional<Selection> output_selection() override { return selection; }
  std::optional<long> output_scroll_position() override { return scroll; }
  std::optional<long> output_line_offset(long line) override {
    long offset = 0;
    for (long n = 0; n < line; ++n) {
      const auto lf = text.find('\n', static_cast<std::size_t>(offset));
      if (lf == std::string::npos) return std::nullopt;
      offset = static_cast<long>(lf) + 1;
    }
    return offset;
  }
  void select_output(long start, long end) override {
    selection = Selection{start, end};
    caret = end;
  }
  std::vector<std::string> command_history() override { return history; }
  std::size_t history_index() override { return parked; }
  void show_history_entry(std::size_t index, const std::string&) override { parked = index; }
  void speak(const std::string& t) override { spoken.push_back(t); }
  void bell() override { ++bells; }

  long selected() const { return selection ? selection->first : -1; }
};

struct OutputSearch : ::testing::Test {
  FakeSearchView view;
  WindowSearch search{view};
  void SetUp() override {
    view.text = "You see: orc.\nThe grey orc growls.\nNothing here.\norc chief";
  }
};

TEST_F(OutputSearch, starts_at_the_caret_and_wraps_with_a_bell_past_the_last_match) {
  const auto matches = build_matches(view.text, "orc");
  ASSERT_EQ(matches.size(), 3u);

  view.caret = matches[1];
  search.search("  ORC ", /*output_has_focus=*/true);
  EXPECT_EQ(search.search_term(), "ORC");
  EXPECT_EQ(view.selected(), matches[1]);
  EXPECT_EQ(view.selection->second, matches[1] + 3);
  EXPECT_EQ(view.spoken.back(), "The grey orc growls.");
  EXPECT_EQ(view.bells, 0);

  search.goto_match(+1);
  EXPECT_EQ(view.selected(), matches[2]);
  search.goto_match(+1);
  EXPECT_EQ(view.selected(), matches[0]);
  EXPECT_EQ(view.bells, 1);
  search.goto_match(-1);
  EXPECT_EQ(view.selected(), matches[2]);
  EXPECT_EQ(view.bells, 2);
  EXPECT_EQ(view.spoken.back(), "orc chief");
}

TEST_F(OutputSearch, a_caret_after_the_last_match_selects_the_first_with_a_bell) {
  view.caret = static_cast<long>(view.text.size());
  search.start_output_search("orc");
  EXPECT_EQ(view.selected(), 9);
  EXPECT_EQ(view.bells, 1);
  EXPECT_EQ(search.current_match_index(), 0);
}

TEST_F(OutputSearch, after_the_player_moves_away_the_next_step_starts_from_the_new_place) {
  const auto matches = build_matches(view.text, "orc");
  search.start_output_search("orc");
  ASSERT_EQ(view.selected(), matches[0]);

  // The player clicks after the second match: F3 goes on from there, not from the first match.
  view.selection = SearchView::Selection{matches[1] + 5, matches[1] + 5};
  view.caret = matches[1] + 5;
  search.goto_match(+1);
  EXPECT_EQ(view.selected(), matches[2]);
  EXPECT_EQ(view.bells, 0);

  // Scrolled away with the selection unreadable: the first visible line is the anchor, and
  // going back takes the last match before it.
  view.scroll = 2;
  view.selection.reset();
  view.caret.reset();
  search.goto_match(-1);
  EXPECT_EQ(view.selected(), matches[1]);

  // Scrolled to the top and going back: nothing before it, so the last match, wrapped.
  view.scroll = 0;
  view.selection = SearchView::Selection{0, 0};
  view.caret = 0;
  search.goto_match(-1);
  EXPECT_EQ(view.selected(), matches[2]);
  EXPECT_EQ(view.bells, 1);
}

TEST_F(OutputSearch, stepping_goes_on_with_the_same_text_after_the_oldest_lines_left_the_pane) {
  const long cut = static_cast<long>(view.text.find('\n')) + 1;  // "You see: orc." leaves
  const auto trim = [&] {
    // As the control does: the text goes, the selection moves back with what stays.
    view.text.erase(0, static_cast<std::size_t>(cut));
    view.selection = SearchView::Selection{std::max(0L, view.selection->first - cut),
                                           std::max(0L, view.selection->second - cut)};
    view.caret = view.selection->second;
    view.scroll = 0;
    search.output_trimmed(cut);
  };
  const std::string original = view.text;
  const auto matches = build_matches(view.text, "orc");

  view.caret = matches[1];
  search.start_output_search("orc");
  ASSERT_EQ(view.selected(), matches[1]);
  trim();
  search.goto_match(+1);
  EXPECT_EQ(view.selected(), matches[2] - cut);
  search.goto_match(-1);
  EXPECT_EQ(view.selected(), matches[1] - cut);
  EXPECT_EQ(view.bells, 0);
  // The first match left with its line: going back wraps to the last.
  search.goto_match(-1);
  EXPECT_EQ(view.selected(), matches[2] - cut);
  EXPECT_EQ(view.bells, 1);

  // The current match itself leaves: the next step is the first match that stayed.
  view.text = original;
  view.selection = SearchView::Selection{0, 0};
  view.caret = 0;
  search.start_output_search("orc");
  ASSERT_EQ(view.selected(), matches[0]);
  trim();
  search.goto_match(+1);
  EXPECT_EQ(view.selected(), matches[1] - cut);
  EXPECT_EQ(view.spoken.back(), "The grey orc growls.");
}

TEST(WindowSearch, answers_with_the_no_match_texts_and_keeps_the_target) {
  FakeSearchView view;
  view.text = "hello";
  view.history = {"look", "say hi"};
  view.parked = 2;
  WindowSearch search(view);

  search.goto_match(+1);
  search.search("zebra", true);
  search.goto_match(-1);
  search.search("zebra", false);
  search.goto_match(+1);
  search.search("   ", false);  // blank: nothing at all
  EXPECT_EQ(view.spoken,
            (std::vector<std::string>{"No matches to go to.", "No match found in output.",
                                      "No matches to go to.", "No match found in command history.",
                                      "No matches to go to."}));
  EXPECT_EQ(search.search_target(), WindowSearch::Target::history);
}

TEST(WindowSearch, steps_through_the_history_from_the_live_position_and_from_a_parked_entry) {
  FakeSearchView view;
  view.history = {"get sword", "look", "GET shield", "say get out", "north"};
  view.parked = view.history.size();
  WindowSearch search(view);

  // At the live position the newest match, without a bell.
  search.search("get", /*output_has_focus=*/false);
  EXPECT_EQ(view.parked, 3u);
  EXPECT_EQ(view.spoken.back(), "say get out");
  EXPECT_EQ(view.bells, 0);

  search.goto_match(-1);
  EXPECT_EQ(view.parked, 2u);
  search.goto_match(+1);
  search.goto_match(+1);
  EXPECT_EQ(view.parked, 0u);
  EXPECT_EQ(view.bells, 1);

  // Down to the live position, then Shift+F3: the newest match again.
  view.parked = view.history.size();
  search.goto_match(-1);
  EXPECT_EQ(view.parked, 3u);
  EXPECT_EQ(view.bells, 1);

  // Down to the live position, then F3: wraps to the oldest.
  view.parked = view.history.size();
  search.goto_match(+1);
  EXPECT_EQ(view.parked, 0u);
  EXPECT_EQ(view.bells, 2);

  // A new search while parked on "look" takes the first match at or after it.
  view.parked = 1;
  search.search("get", false);
  EXPECT_EQ(view.parked, 2u);
  // Parked past every match: the oldest, wrapped.
  view.parked = 4;
  search.search("get", false);
  EXPECT_EQ(view.parked, 0u);
  EXPECT_EQ(view.bells, 3);
}

}  // namespace
}  // namespace quorinth
