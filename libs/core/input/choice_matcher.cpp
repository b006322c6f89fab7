/*
 * Turns a typed line into a decision about a list of options. Text is decoded to code points, its
 * white space is collapsed and, for matching, it is lowered, so the scoring helpers assume
 * normalised input and compare directly. `accept_choice_input` tests the line in a fixed order:
 * empty, cancel words, one-character shortcuts, numbers, prefixes, then fuzzy ranking; the first
 * test that applies settles the outcome. Rows index the list as offered, while `original_index`
 * travels with each entry through narrowing. The only state kept between calls is the per-thread
 * random generator.
 */
#include "core/input/choice_matcher.h"

#include <algorithm>
#include <random>

#include "core/text/text_lines.h"
#include "core/text/utf8.h"

namespace quorinth {

namespace {

bool is_space(char32_t c) { return is_unicode_space(c); }

// Letters and digits. Beyond ASCII, anything from Latin-1 letters upward that is neither
// white space nor general punctuation counts as a letter: option texts are names, and a word
// start only needs to tell letters from separators.
bool is_alnum(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // U+00D7 and U+00F7 are the multiplication and division signs, which sit among the Latin-1
  // letters.
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;
  return !is_space(c);
}

// White space is only remembered when met, and written as one space just before the next visible
// character. Leading space is dropped because `out` is still empty, trailing space because nothing
// follows to write it.
std::u32string normalize(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char32_t c : text) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

std::u32string normalize_lower(std::string_view text) {
  std::u32string out = normalize(decode_utf8(text));
  for (char32_t& c : out) c = simple_lower(c);
  return out;
}

// Words of normalised text: it has single spaces and no space at either end.
std::vector<std::u32string_view> words(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  while (!text.empty()) {
    std::size_t space = text.find(U' ');
    out.push_back(text.substr(0, space));
    if (space == std::u32string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

bool is_word_separator(char32_t c) {
  return std::u32string_view(U" -_/\\.,:;([{").find(c) != std::u32string_view::npos;
}

// Position 0 counts even when it holds a symbol. Elsewhere a letter or digit must follow a
// separator: in "red-apple" the a at 4 is a start.
bool is_word_start(std::u32string_view text, std::size_t pos) {
  if (pos == 0) return true;
  return is_alnum(text[pos]) && is_word_separator(text[pos - 1]);
}

bool starts_with(std::u32string_view text, std::u32string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Both arguments must be normalised and lowered. A lone typed word is compared with the start of
// the whole option, so "gat" does not match "north gate". Several words pair up with the option's
// words from the first on: "nor gat" matches, "nor ga" fails because its second word has two
// characters.
bool prefix_matches_normalized(std::u32string_view option, std::u32string_view typed) {
  std::size_t letters =
      typed.size() - static_cast<std::size_t>(std::count(typed.begin(), typed.end(), U' '));
  if (letters < 3) return false;
  std::vector<std::u32string_view> typed_words = words(typed);
  if (typed_words.size() == 1) return starts_with(option, typed);
  std::vector<std::u32string_view> option_words = words(option);
  if (typed_words.size() > option_words.size()) return false;
  for (std::size_t i = 0; i < typed_words.size(); ++i) {
    if (typed_words[i].size() < 3 || !starts_with(option_words[i], typed_words[i])) return false;
  }
  return true;
}

// Takes the first occurrence of each letter after the previous one, without looking for a better
// alignment. For "app" in "red apple": a at 4 gives 10 + 30 - 4 = 36, p at 5 gives 10 + 12 - 5 =
// 17, p at 6 gives 10 + 24 - 6 = 28, and the whole word after a space adds 40, so 121 in all.
int fuzzy_score_normalized(std::u32string_view text, std::u32string_view typed) {
  std::u32string query;
  for (char32_t c : typed) {
    if (c != U' ') query.push_back(c);
  }
  if (query.size() < 3) return 0;

  long long score = 0;
  long long run = 0;
  std::size_t search_from = 0;
  bool have_previous = false;
  std::size_t previous = 0;
  for (char32_t c : query) {
    std::size_t pos = text.find(c, search_from);
    if (pos == std::u32string_view::npos) return 0;
    score += 10;
    if (is_word_start(text, pos)) score += 30;
    if (have_previous && pos == previous + 1) {
      ++run;
      score += 12 * run;
    } else {
      run = 0;
    }
    // The penalty stops at 50 per letter, but the sum can still fall below zero; the final clamp
    // lifts it to 1, because 0 is kept for "no match".
    score -= static_cast<long long>(std::min<std::size_t>(pos, 50));
    previous = pos;
    have_previous = true;
    search_from = pos + 1;
  }
  for (std::u32string_view word : words(typed)) {
    if (word.size() < 3) continue;
    std::size_t found = text.find(word);
    if (found != std::u32string_view::npos && (found == 0 || text[found - 1] == U' ')) {
      score += 40;
    }
  }
  // Long queries over long texts cannot reach int limits in practice, but stay in range.
  return static_cast<int>(std::clamp<long long>(score, 1, 1'000'000'000));
}

ChoiceRanking rank_normalized(const std::vector<std::u32string>& texts, std::u32string_view typed) {
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t row = 0; row < texts.size(); ++row) {
    int score = fuzzy_score_normalized(texts[row], typed);
    if (score > 0) scored.emplace_back(score, row);
  }
  // `std::sort` is not stable, so the row takes part in the comparison to give equal scores a
  // fixed order.
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  });
  ChoiceRanking ranking;
  ranking.has_single_best =
      !scored.empty() && (scored.size() == 1 || scored[0].first > scored[1].first);
  for (std::size_t i = 0; i < scored.size() && i < MAX_FUZZY_CANDIDATES; ++i) {
    ranking.candidates.push_back(scored[i].second);
  }
  return ranking;
}

// `count` must be at least 1, since count - 1 would wrap round at 0; `accept_choice_input` returns
// earlier for an empty list. One generator per thread needs no lock.
std::size_t default_random_row(std::size_t count) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

// `row` must be inside `entries`. In a narrowed list row 0 may carry original_index 4, which gives
// position 5.
ChoiceOutcome chosen(const std::vector<ChoiceEntry>& entries, std::size_t row) {
  ChoiceOutcome outcome;
  outcome.kind = ChoiceOutcomeKind::kChosen;
  outcome.row = row;
  outcome.position = entries[row].original_index + 1;
  return outcome;
}

ChoiceOutcome error(std::string message) {
  ChoiceOutcome outcome;
  outcome.kind = ChoiceOutcomeKind::kError;
  outcome.announcements.push_back(std::move(message));
  outcome.ring_bell = true;
  outcome.focus_input = true;
  outcome.select_input_text = true;
  return outcome;
}

// `rows` index `entries`, and their order is kept. Entries are copied with their `original_index`,
// and the count announced is that of the capped list.
ChoiceOutcome narrowed(const std::vector<ChoiceEntry>& entries,
                       const std::vector<std::size_t>& rows, const ChoiceMenuOptions& options) {
  if (rows.empty()) return error(std::string(NO_MATCH_MESSAGE));
  ChoiceOutcome outcome;
  outcome.kind = ChoiceOutcomeKind::kNarrowed;
  for (std::size_t i = 0; i < rows.size() && i < MAX_NARROWED_CHOICES; ++i) {
    outcome.entries.push_back(entries[rows[i]]);
  }
  outcome.announcements.push_back(std::to_string(outcome.entries.size()) + " matches.");
  if (options.announce_all_on_open) {
    for (std::string& line : choice_menu_lines(outcome.entries)) {
      outcome.announcements.push_back(std::move(line));
    }
  }
  outcome.announcements.push_back(options.prompt_line);
  outcome.sound = std::string(CHOICE_PROMPT_SOUND);
  outcome.clear_input = true;
  outcome.focus_input = true;
  return outcome;
}

bool all_digits(std::u32string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string normalize_choice_text(std::string_view text) {
  return encode_utf8(normalize(decode_utf8(text)));
}

bool prefix_matches(std::string_view option, std::string_view typed) {
  return prefix_matches_normalized(normalize_lower(option), normalize_lower(typed));
}

int fuzzy_score(std::string_view option, std::string_view typed) {
  return fuzzy_score_normalized(normalize_lower(option), normalize_lower(typed));
}

ChoiceRanking rank_choices(const std::vector<std::string>& displays, std::string_view typed) {
  std::vector<std::u32string> texts;
  texts.reserve(displays.size());
  for (const std::string& display : displays) texts.push_back(normalize_lower(display));
  return rank_normalized(texts, normalize_lower(typed));
}

std::vector<ChoiceEntry> make_choice_entries(const std::vector<std::string>& displays) {
  std::vector<ChoiceEntry> entries;
  entries.reserve(displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) entries.push_back({displays[i], i});
  return entries;
}

std::vector<std::string> choice_menu_lines(const std::vector<ChoiceEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    lines.push_back("[" + std::to_string(i + 1) + "]: " + entries[i].display);
  }
  return lines;
}

std::vector<std::string> opening_announcements(const std::vector<ChoiceEntry>& entries,
                                               const ChoiceMenuOptions& options) {
  std::vector<std::string> lines;
  if (options.announce_all_on_open) lines = choice_menu_lines(entries);
  lines.push_back(options.prompt_line);
  return lines;
}

ChoiceOutcome accept_choice_input(const std::vector<ChoiceEntry>& entries, std::string_view input,
                                  std::size_t selected_row, const ChoiceMenuOptions& options,
                                  const RandomRow& random_row) {
  if (entries.empty()) return error(std::string(NO_OPTIONS_MESSAGE));

  std::u32string typed = normalize(decode_utf8(input));
  if (typed.empty()) return chosen(entries, selected_row < entries.size() ? selected_row : 0);

  std::u32string lower = typed;
  for (char32_t& c : lower) c = simple_lower(c);
  if (lower == U"@abort" || lower == U"a") {
    ChoiceOutcome outcome;
    outcome.kind = ChoiceOutcomeKind::kCancelled;
    outcome.sound = std::string(CHOICE_CANCEL_SOUND);
    return outcome;
  }

  if (typed == U"!") return chosen(entries, 0);
  if (typed == U"$") return chosen(entries, entries.size() - 1);
  if (typed == U"@") {
    std::size_t row = random_row ? random_row(entries.size()) : default_random_row(entries.size());
    // The remainder keeps a row from a supplied `random_row` inside the list.
    return chosen(entries, row % entries.size());
  }

  // A line of digits is settled here and never reaches text matching, so an option called "1984"
  // is not found by typing its name. Leading zeros go first: "007" is 7, while "000" becomes 0 and
  // is refused. The longest number parsed has 19 digits, which fits an unsigned 64-bit value.
  if (all_digits(typed)) {
    std::string digits = encode_utf8(typed);
    std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    // Twenty digits or more is beyond any list, and beyond what stoull takes.
    std::size_t number = digits.size() < 20 ? std::stoull(digits) : 0;
    if (number < 1 || number > entries.size()) {
      return error("Invalid option number " + digits + ".");
    }
    return chosen(entries, number - 1);
  }

  std::vector<std::u32string> texts;
  texts.reserve(entries.size());
  for (const ChoiceEntry& entry : entries) texts.push_back(normalize_lower(entry.display));

  std::vector<std::size_t> prefix_rows;
  for (std::size_t row = 0; row < texts.size(); ++row) {
    if (prefix_matches_normalized(texts[row], lower)) prefix_rows.push_back(row);
  }
  // Prefix hits take precedence: fuzzy ranking runs only when there are none.
  if (prefix_rows.size() == 1) return chosen(entries, prefix_rows.front());
  if (prefix_rows.size() > 1) return narrowed(entries, prefix_rows, options);

  if (options.enable_fuzzy) {
    ChoiceRanking ranking = rank_normalized(texts, lower);
    // A clear winner is chosen even when other rows scored. A tie at the top offers the ranked
    // candidates instead, so two options with the same text lead to a narrowed list.
    if (ranking.has_single_best) return chosen(entries, ranking.candidates.front());
    if (!ranking.candidates.empty()) return narrowed(entries, ranking.candidates, options);
  }
  return error(std::string(NO_MATCH_MESSAGE));
}

}  // namespace quorinth
