#pragma once
// The decisions of the type-to-choose menu, without any window: what a typed line means
// against the options on offer (a number, a shortcut, a cancel word, a prefix or a fuzzy
// match), how options are scored and ranked, and what the window must say and do next.
// The window keeps the option values and applies the outcome; everything it speaks, selects
// or rings comes from here. Pure functions, callable from any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

inline constexpr std::string_view DEFAULT_CHOICE_PROMPT =
    "[Type a line of input, cancel with '@abort' or 'A']";
inline constexpr std::string_view CHOICE_PROMPT_SOUND = "Sounds/Misc/Prompt.ogg";
inline constexpr std::string_view CHOICE_CANCEL_SOUND = "Sounds/Misc/Cancel.ogg";
inline constexpr std::string_view NO_OPTIONS_MESSAGE = "No options available.";
inline constexpr std::string_view NO_MATCH_MESSAGE =
    "No matching option. Type at least 3 letters (prefix or fuzzy).";

// A narrowed list never offers more than this many options.
inline constexpr std::size_t MAX_NARROWED_CHOICES = 50;
// Fuzzy matching offers at most this many of its best-ranked options.
inline constexpr std::size_t MAX_FUZZY_CANDIDATES = 10;

// White space runs made one space, ends trimmed. UTF-8 in and out; invalid bytes become
// U+FFFD.
std::string normalize_choice_text(std::string_view text);

// Whether the typed text is a prefix of the option: word by word when several words are typed,
// each at least 3 characters; a single word against the whole option text.
bool prefix_matches(std::string_view option, std::string_view typed);

// 0 when the letters of the typed text (spaces removed, at least 3) do not all occur in the
// option in order; otherwise at least 1, higher for word starts, runs of neighbouring letters,
// early positions and whole typed words found at a word start.
int fuzzy_score(std::string_view option, std::string_view typed);

struct ChoiceRanking {
  // Rows that scored, best first, equal scores later row first; at most MAX_FUZZY_CANDIDATES.
  std::vector<std::size_t> candidates;
  // Set when exactly one row has the highest score.
  bool has_single_best = false;
};
ChoiceRanking rank_choices(const std::vector<std::string>& displays, std::string_view typed);

// One option as currently offered.
struct ChoiceEntry {
  std::string display;
  std::size_t original_index = 0;  // 0-based in the list first given

  friend bool operator==(const ChoiceEntry&, const ChoiceEntry&) = default;
};

// The first list: every display text with its own position.
std::vector<ChoiceEntry> make_choice_entries(const std::vector<std::string>& displays);

// "[{i}]: {display}" with i counting from 1.
std::vector<std::string> choice_menu_lines(const std::vector<ChoiceEntry>& entries);

struct ChoiceMenuOptions {
  std::string prompt_line = std::string(DEFAULT_CHOICE_PROMPT);
  bool announce_all_on_open = true;
  bool enable_fuzzy = true;
};

// What the window speaks when it opens, in order, one announcement each.
std::vector<std::string> opening_announcements(const std::vector<ChoiceEntry>& entries,
                                               const ChoiceMenuOptions& options);

enum class ChoiceOutcomeKind {
  kChosen,     // end the menu with the option at `row`
  kCancelled,  // end the menu with no result
  kNarrowed,   // offer `entries` instead, first row selected
  kError,      // stay; ring, speak, let the player retype
};

struct ChoiceOutcome {
  ChoiceOutcomeKind kind = ChoiceOutcomeKind::kError;
  std::size_t row = 0;                     // kChosen: 0-based row in the list as offered
  std::size_t position = 0;                // kChosen: 1-based position in the list first given
  std::vector<ChoiceEntry> entries;        // kNarrowed: the new list
  std::vector<std::string> announcements;  // to speak, in order, each on its own
  std::string sound;                       // to play, or empty
  bool ring_bell = false;
  bool clear_input = false;        // empty the input line without a change notification
  bool focus_input = false;        // afterwards, put the focus in the input line
  bool select_input_text = false;  // and select all of it, so typing replaces it
};

// Uniform in [0, count); the default draws from a per-thread generator.
using RandomRow = std::function<std::size_t(std::size_t count)>;

// Decides what the typed line means against `entries` as offered now. `selected_row` is the
// list's current row, chosen by an empty line; a row outside the list counts as the first.
ChoiceOutcome accept_choice_input(const std::vector<ChoiceEntry>& entries, std::string_view input,
                                  std::size_t selected_row, const ChoiceMenuOptions& options,
                                  const RandomRow& random_row = {});

}  // namespace quorinth
