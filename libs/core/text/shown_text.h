#pragma once
// Server text as the player meets it on screen and in speech. Whatever the server sends, what
// is shown is text a toolkit can take and a screen reader reads as it looks:
// - controls are removed: NUL and the other C0 controls but tab and the line end, DEL, the C1
//   controls, and the bidirectional overrides and isolates (U+202A-U+202E, U+2066-U+2069), which
//   would make the text shown differ from the text read out;
// - a character keeps at most MAX_JOINED_MARKS of the marks that join it (combining marks,
//   joiners, emoji modifiers and tags, prepended marks): one letter under a hundred thousand
//   marks is a single cluster that a text layout shapes for minutes;
// - bytes that are not UTF-8 become U+FFFD;
// - where a line limit is given, a longer line is cut into pieces of about that many bytes,
//   never between a character and its marks: a text layout lays out a line as a whole. A run
//   with no place to wrap (no space, no hyphen, no ideograph) is cut much sooner: the text
//   layout wraps such a run letter by letter, shaping the rest of it again for every line it
//   makes, so its cost grows with the square of the run (a thousand lines of 16 KiB of digits
//   held the window for minutes, the same digits in lines of 1 KiB for milliseconds).
// The session log keeps the line as received; only what is shown, spoken and searched is
// cleaned. Pure functions and a small streaming filter.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorinth {

inline constexpr std::size_t MAX_JOINED_MARKS = 8;
// What the output pane shows as one line at most.
inline constexpr std::size_t SHOWN_LINE_MAX_BYTES = 16 * 1024;
// What it shows at most of a run with no place to wrap; no word is this long.
inline constexpr std::size_t SHOWN_UNBROKEN_MAX_BYTES = 1024;

// Removed from what is shown: C0 controls but tab and LF, DEL, C1 controls, the bidirectional
// overrides and isolates.
bool is_hidden_character(char32_t c);
// Joins the character before it (or, for the prepended marks, the one after it) into one
// cluster on screen.
bool is_joining_mark(char32_t c);

// Cleans text that arrives in pieces, as the output pane's styled runs do: the marks counted
// and the length of the line carry from one piece to the next. An LF is kept and starts a new
// line.
class ShownTextFilter {
 public:
  // `line_max_bytes` 0: lines are never cut; `unbroken_max_bytes` 0: nor are runs without a
  // place to wrap.
  explicit ShownTextFilter(std::size_t line_max_bytes = 0, std::size_t unbroken_max_bytes = 0)
      : line_max_(line_max_bytes), unbroken_max_(unbroken_max_bytes) {}

  // Appends the cleaned `text` to `out`.
  void append(std::string_view text, std::string& out);
  // The next text starts a new line (its end was written by someone else).
  void start_line();

 private:
  void add_character(char32_t c, std::string_view bytes, std::string& out);
  // Before a character that starts a cluster: a new line when the line or its unbroken run is
  // full.
  void cut_if_full(std::string& out);

  std::size_t line_max_;
  std::size_t unbroken_max_;
  std::size_t line_bytes_ = 0;
  std::size_t unbroken_bytes_ = 0;  // since the last place to wrap
  std::size_t marks_ = 0;        // joining characters since the last base character
  bool after_hangul_ = false;    // the last character kept was a Hangul syllable or jamo
  bool after_leading_jamo_ = false;
};

// `text` cleaned, its lines never cut.
std::string shown_text(std::string_view text);
// Whether shown_text would change `text`: false for nearly every line a server sends.
bool needs_cleaning(std::string_view text);

}  // namespace quorinth
