/*
 * Runs the sound offset manager from start to finish with scripted answers and compares what it
 * showed, said and saved. Each test prepares a temporary directory with sound files and perhaps an
 * offsets.json, queues the answers in the order the manager will ask, and lets sound_offset run
 * until it leaves. The dialogs object logs messages in one list, so their order across choices,
 * entries, boxes and speech can be checked. A script that runs out acts as Cancel, which ends the
 * main menu.
 */
#include "core/sound/sound_offset_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Answers the manager's questions from a script and writes down everything it shows or says.
class ScriptedDialogs final : public OffsetEditorDialogs {
 public:
  using Answer = std::variant<std::nullopt_t, std::size_t, std::string>;
  explicit ScriptedDialogs(std::deque<Answer> answers) : answers_(std::move(answers)) {}

  std::optional<std::size_t> single_choice(const std::string& message, const std::string& title,
                                           const std::vector<std::string>& choices) override {
    seen.push_back("choice " + title + ": " + message);
    // Kept apart from the message log because the choices carry the offsets, as in "door (15)". A
    // later removal dialog overwrites them.
    if (title == "Remove Offset") removable = choices;
    const Answer answer = next();
    // An answer of another type counts as Cancel, so a script that has slipped out of step shows
    // up as a cancelled dialog.
    if (const auto* index = std::get_if<std::size_t>(&answer)) return *index;
    return std::nullopt;
  }
  std::optional<std::string> text_entry(const std::string& message,
                                        const std::string& title) override {
    seen.push_back("entry " + title + ": " + message);
    return text(next());
  }
  void message_box(const std::string& message, const std::string& title, bool is_error) override {
    seen.push_back(std::string(is_error ? "error " : "box ") + title + ": " + message);
  }
  std::optional<std::string> choose(const std::vector<std::string>& options) override {
    offered.push_back(options);
    return text(next());
  }
  void speak(const std::string& text) override { seen.push_back("said: " + text); }

  std::vector<std::string> seen;
  std::vector<std::vector<std::string>> offered;
  std::vector<std::string> removable;

 private:
  // Takes one answer per question whichever dialog asks, so a script must follow the exact order
  // of the questions.
  Answer next() {
    if (answers_.empty()) return std::nullopt;  // anything unscripted is Cancel
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  static std::optional<std::string> text(const Answer& answer) {
    if (const auto* value = std::get_if<std::string>(&answer)) return *value;
    return std::nullopt;
  }
  std::deque<Answer> answers_;
};

// Positions in the main menu, given to single_choice as its answer.
constexpr std::size_t ADD = 0, REMOVE = 1, LIST = 2, EXIT = 3;

class offset_editor : public ::testing::Test {
 protected:
  // Two extensions, since the menu offers both files by bare name: "door" and "bell".
  void SetUp() override {
    fs::create_directories(dir_ / "sounds/misc");
    write_file(dir_ / "sounds/misc/door.ogg", "");
    write_file(dir_ / "sounds/misc/bell.wav", "");
  }
  std::string offsets() const { return read_file(dir_ / "offsets.json"); }
  TempDir dir_;
};

TEST_F(offset_editor, adds_replaces_in_place_lists_and_removes_offsets) {
  using S = std::string;
  // An add uses four answers: the menu entry, the folder, the sound and the number. The spaces in
  // " -20 " and the sign in "+15" are accepted, while "loud" is refused and leads back to the main
  // menu with door still at 15.
  ScriptedDialogs dialogs({ADD, S("misc"), S("door"), S(" -20 "),
                           ADD, S("misc"), S("bell"), S("5"),
                           ADD, S("misc"), S("door"), S("+15"),
                           ADD, S("misc"), S("door"), S("loud"),
                           LIST, REMOVE, std::size_t{0}, EXIT});
  sound_offset(dir_.path(), dialogs);

  EXPECT_EQ(dialogs.offered[0], std::vector<std::string>{"misc"}) << "the folders of Sounds";
  std::vector<std::string> names = dialogs.offered[1];
  // Sorted because directory iteration has no guaranteed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bell", "door"}));
  // Door was added first and then changed from -20 to 15. It is still ahead of bell, so a
  // replacement keeps its place, and index 0 in the script removes door.
  EXPECT_EQ(dialogs.removable, (std::vector<std::string>{"door (15)", "bell (5)"}));
  // The last nine messages run from the refused number to the exit, which covers the error, the
  // listing and the removal in order.
  const std::vector<std::string> tail(dialogs.seen.end() - 9, dialogs.seen.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "entry Add Offset: Enter offset (integer):",
                      "error Error: Invalid number.",
                      "choice Sound Offset Manager: Select an option:",
                      "said: door:    (15)\nbell:    (5)\n",
                      "choice Sound Offset Manager: Select an option:",
                      "choice Remove Offset: Select an offset to remove:",
                      "box Removed: Removed 'door'.",
                      "choice Sound Offset Manager: Select an option:",
                      "said: Exiting sound offset manager.",
                  }));
  EXPECT_NE(std::find(dialogs.seen.begin(), dialogs.seen.end(),
                      "box Success: Added 'door' with offset -20."),
            dialogs.seen.end());
  EXPECT_EQ(offsets(), "{\n    \"bell\": 5\n}");
}

TEST_F(offset_editor, speaks_the_listing_and_leaves_an_empty_object_after_the_last_removal) {
  // In a raw string the escape stays as six characters in the file. The expected speech below uses
  // an ordinary literal, so it contains the decoded letter.
  write_file(dir_ / "offsets.json", R"({"door": -20, "caf\u00e9": 3})");
  // Index 1 goes first, so the remaining entry is at index 0. The third REMOVE finds nothing and
  // asks no question, which leaves LIST to be read by the main menu; had it been consumed by a
  // removal dialog, "No offsets saved." would be absent.
  ScriptedDialogs dialogs({LIST, REMOVE, std::size_t{1}, REMOVE, std::size_t{0}, REMOVE, LIST});
  sound_offset(dir_.path(), dialogs);
  EXPECT_EQ(dialogs.seen[1], "said: door:    (-20)\ncaf\u00e9:    (3)\n");
  EXPECT_EQ(dialogs.seen.back(), "choice Sound Offset Manager: Select an option:")
      << "Cancel on the main choice leaves silently";
  EXPECT_NE(std::find(dialogs.seen.begin(), dialogs.seen.end(), "box Info: No offsets to remove."),
            dialogs.seen.end());
  EXPECT_NE(std::find(dialogs.seen.begin(), dialogs.seen.end(), "box Info: No offsets saved."),
            dialogs.seen.end());
  EXPECT_EQ(offsets(), "{}");
}

TEST_F(offset_editor, a_cancelled_or_empty_sound_menu_says_invalid_selection_and_leaves) {
  TempDir bare;
  fs::create_directories(bare / "Sounds");
  write_file(bare / "Sounds/loose.ogg", "");
  // LIST is queued as a trap: if the manager went back to its menu after the cancelled choice, the
  // listing would follow "Invalid selection." in the log.
  ScriptedDialogs no_folders({ADD, std::nullopt, LIST});
  sound_offset(bare.path(), no_folders);
  // One offer was made, and it was empty: a loose file directly in Sounds is not a folder.
  EXPECT_EQ(no_folders.offered, std::vector<std::vector<std::string>>{{}});
  EXPECT_EQ(no_folders.seen.back(), "said: Invalid selection.");

  ScriptedDialogs no_name({ADD, std::string("misc"), std::nullopt, LIST});
  sound_offset(dir_.path(), no_name);
  EXPECT_EQ(no_name.seen.back(), "said: Invalid selection.");
  // Leaving before a number was entered must not create the file.
  EXPECT_FALSE(fs::exists(dir_ / "offsets.json"));
}

TEST_F(offset_editor, non_ascii_names_are_written_as_escapes_and_a_corrupt_file_starts_empty) {
  write_file(dir_ / "sounds/misc/caf\u00e9.ogg", "");
  write_file(dir_ / "offsets.json", "{not json");
  ScriptedDialogs dialogs({ADD, std::string("misc"), std::string("caf\u00e9"), std::string("7")});
  sound_offset(dir_.path(), dialogs);
  // The unreadable content is replaced by an object holding just the new entry. The doubled
  // backslash expects a literal escape in the file, so the saved JSON stays plain ASCII.
  EXPECT_EQ(offsets(), "{\n    \"caf\\u00e9\": 7\n}");
}

}  // namespace
}  // namespace quorinth
