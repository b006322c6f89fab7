/*
 * Checks how typed text picks an entry from a list of choices, from the scoring of single strings
 * up to the complete outcome of an input. Text is normalized and compared by prefix or by fuzzy
 * score, and the result is a chosen row, a shorter list, an error or a cancellation. A shorter
 * list comes back inside the outcome and is fed into the next call, which is how the tests play a
 * dialogue of several inputs. Entries carry their original index along, so a choice made from a
 * shortened list still names its place in the first one.
 */
#include "core/input/choice_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorinth {
namespace {

// Held as std::string so that they can stand next to other strings in the expected announcement
// lists.
const std::string PROMPT(DEFAULT_CHOICE_PROMPT);
const std::string NO_MATCH(NO_MATCH_MESSAGE);

std::vector<std::string> displays_of(const std::vector<ChoiceEntry>& entries) {
  std::vector<std::string> out;
  for (const ChoiceEntry& entry : entries) out.push_back(entry.display);
  return out;
}

// Shorthand for input typed while the first row is selected and with no random picker supplied;
// tests that depend on either call accept_choice_input directly.
ChoiceOutcome accept(const std::vector<ChoiceEntry>& entries, std::string_view input,
                     const ChoiceMenuOptions& options = {}) {
  return accept_choice_input(entries, input, 0, options);
}

// The typed letters must occur in the option in order, though not side by side. "north r" scores 0
// on "North Gate" because no r follows the h, and 264 on "North Road".
TEST(FuzzyScore, rewards_word_starts_runs_and_early_letters) {
  struct Case {
    std::string option;
    std::string typed;
    int score;
  };
  // The exact scores matter because other tests rest on them: 68, 60 and 26 give "apl" a clear
  // winner, while the two swords tie at 127. Fewer than three letters score 0, and blanks don't
  // count towards the three, so "a p" fails just like "ap".
  const std::vector<Case> cases = {
      {"apple", "apl", 68},
      {"maple", "apl", 60},
      {"pineapple", "apl", 26},
      {"Alpha-Beta", "abe", 89},
      {"A sword", "swo", 127},
      {"B sword", "swo", 127},
      {"Shield", "swo", 0},
      {"North Gate", "north r", 0},
      {"North Road", "north r", 264},
      {"apple", "ap", 0},
      {"apple", "a p", 0},
      {"", "abc", 0},
      // Letters far into a long option push the sum below zero; a match still scores 1.
      {std::string(60, '.') + "xyz", "xyz", 1},
      // Case and white space do not matter.
      {"  ALPHA-beta ", "A  B e", 89},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fuzzy_score(c.option, c.typed), c.score) << c.option << " / " << c.typed;
  }
}

// Each typed word is held against the option's word at the same place and needs three letters of
// its own. "NORTH GA" therefore fails although GA begins Gate, and "nor roa" fails on "North",
// which has no second word.
TEST(PrefixMatch, needs_three_letters_and_matches_word_by_word) {
  struct Case {
    std::string option;
    std::string typed;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"North Gate", "nor", true},
      {"North Gate", "NORTH GA", false},
      {"North Road", "nor roa", true},
      {"North Road", "nor gat", false},
      {"North", "nor roa", false},
      {"  North   Road ", "north  road", true},
      {"North Road", "no", false},
      {"apple", "apl", false},
      {"sword of fire", "swo of", false},
      // Characters, not bytes: two accented letters are too few, three are enough.
      {"\xC3\x89lan Vital", "\xC3\xA9l", false},
      {"\xC3\x89lan Vital", "\xC3\xA9la", true},
      {"\xD0\x9C\xD0\xBE\xD1\x80\xD0\xB5", "\xD0\xBC\xD0\xBE\xD1\x80", true},
  };
  // The accented rows also show that case is ignored outside ASCII: a typed small letter matches
  // the capital at the start of the option.
  for (const Case& c : cases) {
    EXPECT_EQ(prefix_matches(c.option, c.typed), c.matches) << c.option << " / " << c.typed;
  }
}

TEST(NormalizeChoiceText, collapses_every_kind_of_white_space_and_repairs_bad_bytes) {
  // The literal is split before the c because a hex escape takes in all hex digits that follow,
  // and c is one. The bytes in front of it are a no-break space and an em space in UTF-8, which
  // collapse like ordinary blanks.
  EXPECT_EQ(normalize_choice_text(" \t a \r\n b\xC2\xA0\xE2\x80\x83"
                                  "c  "),
            "a b c");
  // A byte that can't occur in UTF-8 and a sequence cut off at the end each turn into one
  // replacement character, U+FFFD; the valid letters around them stay.
  EXPECT_EQ(normalize_choice_text("x\xFFy\xC3"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  EXPECT_EQ(normalize_choice_text("   "), "");
}

// Candidates are row indexes, best score first. Among equal scores the later row leads, so the
// swords in rows 0 and 1 come out as 1, 0, and a tie at the top means that there is no single
// best.
TEST(RankChoices, orders_equal_scores_from_the_last_row_and_keeps_ten) {
  ChoiceRanking swords = rank_choices({"A sword", "B sword", "Shield"}, "swo");
  EXPECT_EQ(swords.candidates, (std::vector<std::size_t>{1, 0}));
  EXPECT_FALSE(swords.has_single_best);

  ChoiceRanking fruit = rank_choices({"pineapple", "maple", "apple"}, "apl");
  EXPECT_EQ(fruit.candidates, (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_TRUE(fruit.has_single_best);

  // Fifteen equal rows are cut to ten after ordering, which leaves rows 14 down to 5 and drops the
  // first five.
  std::vector<std::string> many(15, "some sword");
  ChoiceRanking tied = rank_choices(many, "swo");
  EXPECT_EQ(tied.candidates, (std::vector<std::size_t>{14, 13, 12, 11, 10, 9, 8, 7, 6, 5}));
}

TEST(AcceptChoiceInput, chooses_by_shortcut_number_or_selected_row) {
  const auto entries = make_choice_entries({"first", "second", "third"});
  struct Case {
    std::string input;
    std::size_t selected_row;
    std::size_t position;
  };
  // Blank input takes the selected row, "!" the first and "$" the last. A number counts from 1 and
  // may have leading zeros and blanks, so " 03 " is the third entry. "sec" and "THI" each match
  // one prefix and are chosen at once.
  const std::vector<Case> cases = {
      {"", 1, 2},  {"  \t ", 2, 3}, {"", 7, 1},  // a row outside the list counts as the first
      {"!", 2, 1}, {"$", 0, 3},     {"2", 0, 2}, {" 03 ", 0, 3}, {"sec", 0, 2}, {"THI", 0, 3},
  };
  for (const Case& c : cases) {
    ChoiceOutcome outcome = accept_choice_input(entries, c.input, c.selected_row, {});
    EXPECT_EQ(outcome.kind, ChoiceOutcomeKind::kChosen) << c.input;
    EXPECT_EQ(outcome.position, c.position) << c.input;
    // Row counts from 0 in the list that was passed in, position from 1 in the original list. They
    // differ by exactly one here because nothing has been narrowed yet.
    EXPECT_EQ(outcome.row, c.position - 1) << c.input;
    EXPECT_TRUE(outcome.announcements.empty()) << c.input;
    EXPECT_FALSE(outcome.ring_bell) << c.input;
  }
}

TEST(AcceptChoiceInput, picks_a_random_row_for_at_sign) {
  const auto entries = make_choice_entries({"first", "second", "third"});
  std::size_t asked = 0;
  // The injected picker makes the draw predictable: it is told that there are 3 entries and
  // returns the zero-based index 2, which becomes position 3.
  ChoiceOutcome outcome = accept_choice_input(entries, "@", 0, {}, [&asked](std::size_t count) {
    asked = count;
    return std::size_t{2};
  });
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(outcome.kind, ChoiceOutcomeKind::kChosen);
  EXPECT_EQ(outcome.position, 3u);

  // Without a picker the draw is really random, so just the range can be checked. Twenty draws
  // make a result outside 1 to 3 likely to show.
  for (int i = 0; i < 20; ++i) {
    ChoiceOutcome drawn = accept(entries, "@");
    ASSERT_EQ(drawn.kind, ChoiceOutcomeKind::kChosen);
    EXPECT_GE(drawn.position, 1u);
    EXPECT_LE(drawn.position, 3u);
  }
}

// Cancel words are tested before any matching. "a" cancels although an option is spelled exactly
// so, which means that this option has to be reached by its number or row.
TEST(AcceptChoiceInput, cancels_on_cancel_words_even_when_an_option_starts_with_them) {
  const auto entries = make_choice_entries({"a", "abort", "apple"});
  for (const char* input : {"a", "A", "@abort", "@ABORT", "  @Abort "}) {
    ChoiceOutcome outcome = accept(entries, input);
    EXPECT_EQ(outcome.kind, ChoiceOutcomeKind::kCancelled) << input;
    EXPECT_EQ(outcome.sound, CHOICE_CANCEL_SOUND) << input;
    EXPECT_FALSE(outcome.ring_bell) << input;
  }
}

TEST(AcceptChoiceInput, answers_bad_input_with_bell_message_and_selected_line) {
  const auto three = make_choice_entries({"North Gate", "North Road", "South Gate"});
  struct Case {
    std::vector<ChoiceEntry> entries;
    std::string input;
    std::string message;
  };
  // An empty list gives its own message even for blank input, which would otherwise take the
  // selected row. Leading zeros are dropped from the message, and a number of thirty digits is
  // repeated in full, so it must not be squeezed into an integer type. "no" is too short for
  // either kind of match, and "@@" is not the random sign.
  const std::vector<Case> cases = {
      {{}, "1", std::string(NO_OPTIONS_MESSAGE)},
      {{}, "", std::string(NO_OPTIONS_MESSAGE)},
      {three, "0", "Invalid option number 0."},
      {three, "4", "Invalid option number 4."},
      {three, "0004", "Invalid option number 4."},
      {three, "123456789012345678901234567890",
       "Invalid option number 123456789012345678901234567890."},
      {three, "no", NO_MATCH},
      {three, "xyz", NO_MATCH},
      {three, "@@", NO_MATCH},
  };
  for (const Case& c : cases) {
    ChoiceOutcome outcome = accept(c.entries, c.input);
    EXPECT_EQ(outcome.kind, ChoiceOutcomeKind::kError) << c.input;
    EXPECT_EQ(outcome.announcements, std::vector<std::string>{c.message}) << c.input;
    EXPECT_TRUE(outcome.ring_bell && outcome.focus_input && outcome.select_input_text) << c.input;
    EXPECT_TRUE(outcome.sound.empty()) << c.input;
  }
}

// "nor" is a prefix of two options, which come back in their original order. In "north r" the
// second word is too short for a prefix match, so the fuzzy score decides, and only "North Road"
// has one above 0.
TEST(AcceptChoiceInput, narrows_on_a_shared_prefix_then_chooses_by_fuzzy_letters) {
  const auto entries = make_choice_entries({"North Gate", "North Road", "South Gate"});
  ChoiceOutcome narrowed = accept(entries, "nor");
  ASSERT_EQ(narrowed.kind, ChoiceOutcomeKind::kNarrowed);
  EXPECT_EQ(displays_of(narrowed.entries), (std::vector<std::string>{"North Gate", "North Road"}));
  EXPECT_EQ(narrowed.announcements,
            (std::vector<std::string>{"2 matches.", "[1]: North Gate", "[2]: North Road", PROMPT}));
  EXPECT_EQ(narrowed.sound, CHOICE_PROMPT_SOUND);
  EXPECT_TRUE(narrowed.clear_input && narrowed.focus_input);
  EXPECT_FALSE(narrowed.ring_bell || narrowed.select_input_text);

  ChoiceOutcome chosen = accept(narrowed.entries, "north r");
  EXPECT_EQ(chosen.kind, ChoiceOutcomeKind::kChosen);
  EXPECT_EQ(chosen.row, 1u);
  EXPECT_EQ(chosen.position, 2u);
}

// No option starts with "swo", so the list is narrowed by fuzzy score and takes the ranking's
// order, with the later of two equal rows first. Entry 2 is then "A sword": row 1 of the narrowed
// list, but position 1 of the original.
TEST(AcceptChoiceInput, numbers_after_narrowing_refer_to_the_narrowed_list) {
  const auto entries = make_choice_entries({"A sword", "B sword", "Shield"});
  ChoiceOutcome narrowed = accept(entries, "swo");
  ASSERT_EQ(narrowed.kind, ChoiceOutcomeKind::kNarrowed);
  EXPECT_EQ(displays_of(narrowed.entries), (std::vector<std::string>{"B sword", "A sword"}));
  EXPECT_EQ(narrowed.announcements.front(), "2 matches.");

  ChoiceOutcome chosen = accept(narrowed.entries, "2");
  EXPECT_EQ(chosen.kind, ChoiceOutcomeKind::kChosen);
  EXPECT_EQ(chosen.row, 1u);
  EXPECT_EQ(chosen.position, 1u);
  // The original list had three entries, but the narrowed one has two, so 3 is now out of range.
  EXPECT_EQ(accept(narrowed.entries, "3").announcements,
            std::vector<std::string>{"Invalid option number 3."});
}

// A clear best score is taken without asking again, even though the other two options match as
// well. With fuzzy matching off the same letters find nothing, as "apl" is a prefix of none of the
// three.
TEST(AcceptChoiceInput, takes_a_single_best_fuzzy_match_at_once_unless_fuzzy_is_off) {
  const auto entries = make_choice_entries({"pineapple", "maple", "apple"});
  ChoiceOutcome chosen = accept(entries, "apl");
  EXPECT_EQ(chosen.kind, ChoiceOutcomeKind::kChosen);
  EXPECT_EQ(chosen.position, 3u);

  ChoiceOutcome refused = accept(entries, "apl", {.enable_fuzzy = false});
  EXPECT_EQ(refused.kind, ChoiceOutcomeKind::kError);
  EXPECT_EQ(refused.announcements, std::vector<std::string>{NO_MATCH});
}

TEST(AcceptChoiceInput, keeps_at_most_fifty_prefix_matches_and_reads_only_what_it_is_asked) {
  std::vector<std::string> displays;
  for (int i = 1; i <= 60; ++i) displays.push_back("room " + std::to_string(i));
  ChoiceOutcome narrowed = accept(make_choice_entries(displays), "roo", {.prompt_line = "Pick:"});
  ASSERT_EQ(narrowed.kind, ChoiceOutcomeKind::kNarrowed);
  ASSERT_EQ(narrowed.entries.size(), 50u);
  // The first fifty matches are kept, and the second member of the last one is its zero-based
  // index in the original list.
  EXPECT_EQ(narrowed.entries.back(), (ChoiceEntry{"room 50", 49}));
  // 52 lines are the count, fifty options and the prompt.
  EXPECT_EQ(narrowed.announcements.size(), 52u);
  EXPECT_EQ(narrowed.announcements.front(), "50 matches.");
  EXPECT_EQ(narrowed.announcements.back(), "Pick:");

  // With announce_all_on_open off the options are left out of the narrowed list's announcement
  // too, while the count and the prompt are still read.
  ChoiceOutcome quiet = accept(make_choice_entries(displays), "roo",
                               {.prompt_line = "Pick:", .announce_all_on_open = false});
  EXPECT_EQ(quiet.announcements, (std::vector<std::string>{"50 matches.", "Pick:"}));
}

// Numbers in the spoken list start at 1, matching what the user may type. With reading turned off,
// the prompt alone remains.
TEST(OpeningAnnouncements, read_each_numbered_option_then_the_prompt) {
  const auto entries = make_choice_entries({"one", "two"});
  EXPECT_EQ(opening_announcements(entries, {}),
            (std::vector<std::string>{"[1]: one", "[2]: two", PROMPT}));
  EXPECT_EQ(opening_announcements(entries, {.announce_all_on_open = false}),
            std::vector<std::string>{PROMPT});
}

}  // namespace
}  // namespace quorinth
