#pragma once
// Find in the output pane or the command history, and step between the matches with
// wrap-around. The panes are reached through a small view the interface layer implements;
// everything runs on the interface thread.
//
// Output offsets count Unicode code points of the pane's text, which is what the toolkit's
// text positions count on the systems where positions are characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorinth {

// Start offsets of every occurrence of `term` in `text`, case-insensitively, scanning on from
// the end of each occurrence so matches never overlap. An empty term matches nothing.
std::vector<long> build_matches(std::string_view text, std::string_view term);

// The text between the line feed before `pos` and the line feed after it (code points).
std::string line_at_position(std::string_view text, long pos);

// Code-point length of UTF-8 text; each invalid byte counts as one.
long text_length(std::string_view text);

class SearchView {
 public:
  using Selection = std::pair<long, long>;

  virtual ~SearchView() = default;

  virtual std::string output_text() = 0;
  // Each reader answers nothing when the control cannot tell.
  virtual std::optional<long> output_insertion_point() = 0;
  // An empty selection has start == end.
  virtual std::optional<Selection> output_selection() = 0;
  virtual std::optional<long> output_scroll_position() = 0;
  // The offset where line number `line` starts.
  virtual std::optional<long> output_line_offset(long line) = 0;
  // Focuses the output pane, selects [start, end) and scrolls `start` into view.
  virtual void select_output(long start, long end) = 0;

  // Oldest first.
  virtual std::vector<std::string> command_history() = 0;
  // Equal to the history's size at the live position.
  virtual std::size_t history_index() = 0;
  // Focuses the input pane, puts `text` into it with the caret after its last character and
  // parks the history on `index`.
  virtual void show_history_entry(std::size_t index, const std::string& text) = 0;

  // Spoken only, never shown.
  virtual void speak(const std::string& text) = 0;
  virtual void bell() = 0;
};

class WindowSearch {
 public:
  enum class Target { output, history };

  explicit WindowSearch(SearchView& view) : view_(view) {}

  // The dialog's answer: a blank term does nothing; otherwise the output pane is searched when
  // it had focus and the command history in every other case.
  void search(std::string_view entered, bool output_has_focus);

  void start_output_search(std::string_view term);
  void start_history_search(std::string_view term);

  // F3 (+1) and Shift+F3 (-1).
  void goto_match(int direction);
  void goto_output_match(int direction);
  void goto_history_match(int direction);

  void select_output_match(long offset, bool wrapped);

  // The oldest `removed` positions of the output pane are gone: matches in them are dropped,
  // the others and the remembered selection move back with their text.
  void output_trimmed(long removed);
  void select_history_match(std::size_t history_index, bool wrapped);

  const std::string& search_term() const { return search_term_; }
  std::optional<Target> search_target() const { return search_target_; }
  const std::vector<long>& search_matches() const { return search_matches_; }
  int current_match_index() const { return current_match_index_; }

 private:
  struct Step {
    int index;
    bool wrapped;
  };
  Step step_from_current(int direction) const;
  Step step_from_anchor(long anchor, int direction) const;
  bool output_moved_away();
  long output_anchor(int direction);
  void speak_quietly(const std::string& text);

  SearchView& view_;
  std::string search_term_;
  std::optional<Target> search_target_;
  std::vector<long> search_matches_;
  int current_match_index_ = -1;
  std::optional<SearchView::Selection> search_output_selection_;
  std::optional<long> search_output_scroll_pos_;
  std::optional<std::size_t> search_history_index_;
};

}  // namespace quorinth
