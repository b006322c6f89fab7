#include "core/edit/simple_edit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/utf8_path.h"
#include "core/text/utf8.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

// The player at the editor: each poll of the edit runs the next step against the open file;
// after the last step the editor has been closed.
class ScriptedEditor final : public EditorProcess {
 public:
  using Step = std::function<void(const fs::path& file)>;
  ScriptedEditor(fs::path file, std::vector<Step> steps)
      : file_(std::move(file)), steps_(std::move(steps)) {}
  bool ended() override {
    if (next_ < steps_.size()) steps_[next_++](file_);
    return next_ >= steps_.size();
  }

 private:
  fs::path file_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// A save: the text written and the file's time moved on, as an editor's save does. Made whole
// beside the file and put in its place, so that an edit polling from another thread sees the
// old file or the new one, never a half-written one with a time of its own.
ScriptedEditor::Step save(std::string text) {
  return [text = std::move(text)](const fs::path& file) {
    const auto before = fs::last_write_time(file);
    fs::path next = file;
    next += ".saving";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(next, before + std::chrono::seconds(1));
    // On Windows a file being read cannot be replaced; the edit reads it only for a moment.
    std::error_code error;
    for (int attempt = 0; attempt < 400; ++attempt) {
      fs::rename(next, file, error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "cannot replace " << file << ": " << error.message();
  };
}

ScriptedEditor::Step wait() {
  return [](const fs::path&) {};
}

class local_edit : public ::testing::Test {
 protected:
  EditEnvironment environment(std::vector<ScriptedEditor::Step> steps) {
    EditEnvironment env;
    env.start_editor = [this, steps](const fs::path& file) {
      std::lock_guard lock(mutex);
      opened.push_back(file);
      opened_text.push_back(testing::read_file(file));
      return std::make_unique<ScriptedEditor>(file, steps);
    };
    env.send_line = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      sent.push_back(line);
    };
    env.prompt_on_upload = [this] { return prompt; };
    env.confirm_upload = [this] {
      ++asked;
      return answers.empty() ? true : answers[static_cast<std::size_t>(asked - 1)];
    };
    env.backups_dir = dir.path() / "verbs";
    env.temp_root = dir.path() / "tmp";
    fs::create_directories(env.temp_root);
    env.poll_interval = std::chrono::milliseconds(1);
    env.detached_opener_window = std::chrono::milliseconds(0);
    return env;
  }

  testing::TempDir dir;
  std::mutex mutex;
  std::vector<fs::path> opened;
  std::vector<std::string> opened_text;
  std::vector<std::string> sent;
  bool prompt = false;
  std::vector<bool> answers;
  int asked = 0;
};

TEST(edit_file_stem, is_the_last_word_of_the_upload_command_made_safe) {
  struct Case {
    const char* upload;
    const char* name;
    const char* stem;
  };
  const std::vector<Case> cases = {
      {"@program #7:look_at this", "Look", "this"},
      {"@program #7:look_at", "Look", "#7_look_at"},
      {"", "Look", "Look"},
      {"  ", "", "edit"},
      {"@set CON", "", "CON_"},
      {"@set lpt9", "", "lpt9_"},
      {"@set COM10", "", "COM10"},
      {"@set ...", "", "edit"},
      {"@set ..a.b..", "", "a.b"},
      {"@set a<b>|c?*\"d", "", "a_b__c___d"},
      {"@set x\x01y", "", "x_y"},
      // A name keeps its inner blanks, but none may be left at an end once the dots go.
      {"", "my verb .", "my verb"},
      {"", ". . x . .", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_file_stem(c.upload, c.name), c.stem) << c.upload;
}

TEST_F(local_edit, saves_upload_only_changed_text_and_each_save_leaves_a_backup) {
  const auto env = environment({save("code line\n.\n\n"), save("changed\n.\nmore\n"), wait()});
  EXPECT_TRUE(open_notepad_and_upload(env, "@program #7:look_at", "code line\r\n.", "#7_look_at"));

  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "#7_look_at.txt");
  EXPECT_EQ(opened_text[0], "code line\n.\n\n") << "one blank line after the text";
  EXPECT_FALSE(fs::exists(opened[0].parent_path())) << "the working folder is removed";
  EXPECT_TRUE(opened[0].parent_path().filename().string().starts_with("verbs_"));

  // The unchanged save sent nothing; the changed one sent the command, the stuffed lines
  // without the blank lines the client added, and ".".
  EXPECT_EQ(sent, (std::vector<std::string>{"@program #7:look_at", "changed", "..", "more", "."}));
  EXPECT_EQ(testing::read_file(dir.path() / "verbs" / "#7_look_at.txt"), "code line\n.\n\n");
  EXPECT_EQ(testing::read_file(dir.path() / "verbs" / "#7_look_at_1.txt"), "changed\n.\nmore\n");
  EXPECT_FALSE(fs::exists(dir.path() / "verbs" / "#7_look_at_2.txt"));
}

TEST_F(local_edit, a_stem_with_accents_cjk_and_an_emoji_names_the_file_and_its_backups) {
  const std::string stem = "caf\xC3\xA9_\xE6\x9D\xB1\xE4\xBA\xAC_\xF0\x9F\x8E\xB2";
  const auto env = environment({save("one\n"), save("two\n"), wait()});
  EXPECT_TRUE(open_notepad_and_upload(env, "@edit " + stem, "zero", stem));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(path_to_utf8(opened[0].filename()), stem + ".txt");
  EXPECT_EQ(opened_text[0], "zero\n\n");
  EXPECT_EQ(testing::read_file(dir / (std::string("verbs/") + stem + ".txt")), "one\n");
  EXPECT_EQ(testing::read_file(dir / (std::string("verbs/") + stem + "_1.txt")), "two\n");
  EXPECT_EQ(sent,
            (std::vector<std::string>{"@edit " + stem, "one", ".", "@edit " + stem, "two", "."}));
}

// An editor putting a new file in place may hold the name for a moment (Windows then refuses
// to open it): the edit reads the change at the next poll instead of ending.
TEST_F(local_edit, a_file_that_cannot_be_read_for_a_moment_is_read_at_the_next_poll) {
  auto saved_at = std::make_shared<fs::file_time_type>();
  const auto unreadable = [saved_at](const fs::path& file) {
    *saved_at = fs::last_write_time(file);
    fs::remove(file);
    // A name that cannot be opened as a file; made now, so its time is not the file's. (Windows
    // sets no time on a folder through this library.)
    fs::create_directory(file);
    std::error_code no_time;
    fs::last_write_time(file, *saved_at + std::chrono::seconds(1), no_time);
  };
  const auto back = [saved_at](const fs::path& file) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << "fixed\n";
    fs::last_write_time(file, *saved_at + std::chrono::seconds(2));
  };
  const auto env = environment({unreadable, back, wait()});
  EXPECT_TRUE(open_notepad_and_upload(env, "@edit me", "old", "me"));
  EXPECT_EQ(sent, (std::vector<std::string>{"@edit me", "fixed", "."}));
}

TEST_F(local_edit, a_declined_upload_is_offered_again_at_the_next_save) {
  prompt = true;
  answers = {false, true};
  const auto env = environment({save("new\n"), save("new\n"), wait()});
  EXPECT_TRUE(open_notepad_and_upload(env, "@edit me", "old", "me"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(sent, (std::vector<std::string>{"@edit me", "new", "."}));

  // Text that is not UTF-8 is read in the Windows code page rather than refused.
  sent.clear();
  prompt = false;
  const auto latin = environment({save("caf\xe9\r\n"), wait()});
  EXPECT_TRUE(open_notepad_and_upload(latin, "@edit me", "old", "me"));
  EXPECT_EQ(sent, (std::vector<std::string>{"@edit me", "caf\xc3\xa9", "."}));
}

TEST_F(local_edit, blocks_are_taken_from_the_line_stream_and_a_new_begin_replaces_an_open_one) {
  SimpleEditManager manager(environment({wait()}), {});
  const std::vector<std::pair<std::string, bool>> lines = {
      {"Before.", false},
      {"#$# edit name: Look without the upload", false},
      {"#$# edit name: First upload: @program #1:first", true},
      {"dropped", true},
      {"#$# edit name: Look upload: @program #7:look_at", true},
      {"player:tell(\"hi\");", true},
      {"..", true},
      {".@abort", true},
      {" .", true},
      {". ", true},
      {"After.", false},
      {"#$# edit name: Nothing upload:", true},
      {"x", true},
      {".", true},
  };
  for (const auto& [line, taken] : lines) {
    EXPECT_EQ(manager.handle_incoming_line(line), taken) << line;
  }
  for (int i = 0; i < 2000 && manager.running_edits() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(manager.running_edits(), 0u);
  ASSERT_EQ(opened.size(), 1u) << "only the second block, and none without an upload command";
  EXPECT_EQ(opened[0].filename(), "#7_look_at.txt");
  EXPECT_EQ(opened_text[0], "player:tell(\"hi\");\n.\n@abort\n .\n\n");
  EXPECT_TRUE(sent.empty());
}

TEST_F(local_edit, a_five_thousand_character_name_is_shortened_so_its_files_can_be_made) {
  std::string name;
  for (int i = 0; i < 2500; ++i) name += "\xC3\xA9";  // two bytes a letter, cut at a letter
  const std::string stem = edit_file_stem("@program #7:" + name, "");
  EXPECT_LE(stem.size(), MAX_STEM_BYTES);
  EXPECT_TRUE(stem.starts_with("#7_\xC3\xA9"));
  EXPECT_TRUE(is_valid_utf8(stem));
  const auto env = environment({save("new\n"), wait()});
  EXPECT_TRUE(open_notepad_and_upload(env, "@program #7:" + name, "old", stem));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(path_to_utf8(opened[0].filename()), stem + ".txt");
  EXPECT_TRUE(fs::exists(dir.path() / "verbs" / path_from_utf8(stem + ".txt")));
}

TEST_F(local_edit, the_player_hears_when_an_edit_cannot_be_opened_or_is_too_large) {
  std::vector<std::string> heard;
  auto env = environment({wait()});
  env.announce = [&heard](const std::string& text) { heard.push_back(text); };
  env.start_editor = [](const fs::path&) { return std::unique_ptr<EditorProcess>(); };
  EXPECT_THROW(open_notepad_and_upload(env, "@edit me", "text", "me"), std::runtime_error);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].starts_with(EDIT_NOT_OPENED)) << heard[0];

  env.temp_root = dir.path() / "no such folder";
  heard.clear();
  EXPECT_ANY_THROW(open_notepad_and_upload(env, "@edit me", "text", "me"));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(heard[0].starts_with(EDIT_NOT_OPENED)) << heard[0];

  // A block that never ends is dropped once it passes the bound, with a notice; what follows
  // is the server's text again.
  heard.clear();
  SimpleEditManager manager(env, {});
  EXPECT_TRUE(manager.handle_incoming_line("#$# edit name: Big upload: @set big"));
  const std::string line(64 * 1024, 'x');
  std::size_t taken = 0;
  while (manager.handle_incoming_line(line)) {
    ++taken;
    ASSERT_LE(taken * (line.size() + 1), MAX_EDIT_BLOCK_BYTES + line.size() + 1);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{std::string(EDIT_TOO_LARGE)}));
  // The lines that fit, and the one that passed the bound.
  EXPECT_EQ(taken, MAX_EDIT_BLOCK_BYTES / (line.size() + 1) + 1);
  EXPECT_FALSE(manager.handle_incoming_line("."));
  EXPECT_EQ(manager.running_edits(), 0u);

  // Lines the server quoted as text count towards the same bound.
  heard.clear();
  EXPECT_TRUE(manager.handle_incoming_line("#$# edit name: Big upload: @set big"));
  for (std::size_t i = 0; i <= MAX_EDIT_BLOCK_BYTES / (line.size() + 1); ++i) {
    EXPECT_TRUE(manager.handle_text_line(line));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{std::string(EDIT_TOO_LARGE)}));
  EXPECT_FALSE(manager.handle_text_line(line));
}

TEST(edit_lines, the_server_readers_stuffing_is_undone_on_arrival_and_redone_on_upload) {
  struct Case {
    const char* text;      // as the player sees it in the editor
    const char* received;  // as the server sends it in a block
    const char* sent;      // as the client uploads it
  };
  const std::vector<Case> cases = {
      {".hidden", "..hidden", "..hidden"}, {"..two", "...two", "...two"}, {".", "..", ".."},
      {"@abort", ".@abort", ".@abort"},    {"?", "?", ".?"},              {"@edit", "@edit", ".@edit"},
      {" .", " .", " ."},                  {"plain", "plain", "plain"},   {"? x", "? x", "? x"},
      {"@abort ", "@abort ", "@abort "},   {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unstuff_edit_line(c.received), c.text) << c.received;
    EXPECT_EQ(stuff_upload_line(c.text), c.sent) << c.text;
    EXPECT_FALSE(is_edit_block_end(c.received)) << c.received;
  }
  for (const char* end : {".", ". ", ".\t "}) EXPECT_TRUE(is_edit_block_end(end)) << end;
}

TEST(edit_lines, only_the_padding_the_client_added_comes_off_the_upload) {
  struct Case {
    const char* text;
    std::size_t padding;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a\nb\n\n", 2, {"a", "b"}},
      {"a\nb\n", 2, {"a", "b"}},  // the editor dropped the blank line
      {"a\nb", 2, {"a", "b"}},
      {"a\n\n\n\n", 2, {"a", "", ""}},  // the player's own blank lines stay
      {"a\n\n", 1, {"a", ""}},
      {"a\n\n", 0, {"a", "", ""}},
      {"\n\n", 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(upload_lines(c.text, c.padding), c.lines) << c.text;
}

TEST_F(local_edit, a_text_from_the_server_goes_back_as_the_server_stored_it) {
  // The server side: the stored lines, sent in a block as its reader stuffs them, stored again
  // from the client's upload as its reader unstuffs them.
  const std::vector<std::string> stored = {".hidden", "..two", ".", "@abort", "?", "@edit", " .",
                                           "plain"};
  std::vector<std::string> block = {"#$# edit name: Note upload: @set-note-text #9"};
  for (const auto& line : stored) block.push_back(line.starts_with('.') || line == "@abort"
                                                      ? "." + line
                                                      : line);
  block.push_back(".");

  // A save that changes only the file's time, so the text goes out as the editor holds it.
  ScriptedEditor::Step touch_and_change = [](const fs::path& file) {
    std::string text = testing::read_file(file);
    save(text + "x\n")(file);
  };
  SimpleEditManager manager(environment({touch_and_change, wait()}), {});
  for (const auto& line : block) EXPECT_TRUE(manager.handle_incoming_line(line)) << line;
  for (int i = 0; i < 2000 && manager.running_edits() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(opened_text.size(), 1u);
  EXPECT_EQ(opened_text[0], ".hidden\n..two\n.\n@abort\n?\n@edit\n .\nplain\n\n");

  std::vector<std::string> received;  // what the server's reader makes of the upload
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), "@set-note-text #9");
  EXPECT_EQ(sent.back(), ".");
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    const std::string& line = sent[i];
    ASSERT_FALSE(line == "." || line == "?" || line == "@abort" || line == "@edit") << line;
    received.push_back(line.starts_with('.') ? line.substr(1) : line);
  }
  std::vector<std::string> expected = stored;
  expected.insert(expected.end(), {"", "x"});  // the blank line was kept by the player's edit
  EXPECT_EQ(received, expected);
}

TEST_F(local_edit, a_text_sent_by_another_protocol_goes_back_through_its_own_uploader_unstuffed) {
  // The uploader takes the lines as saved; the first save finds the session gone, the second
  // goes out, the third saves nothing new.
  std::vector<std::vector<std::string>> uploads;
  std::vector<std::string> told;
  bool taken = false;
  EditEnvironment env = environment({save(".x\n#$#not an mcp line\n\n"),
                                     save(".x\n#$#not an mcp line\n\n"),
                                     save(".x\n#$#not an mcp line\n\n"), wait()});
  env.announce = [&](const std::string& message) { told.push_back(message); };
  const EditUploader uploader = [&](const std::vector<std::string>& lines) {
    uploads.push_back(lines);
    const bool now = taken;
    taken = true;
    return now;
  };
  SimpleEditManager manager(env, {});
  manager.start_edit("old\n.", "#7_look_at", uploader);
  for (int i = 0; i < 2000 && manager.running_edits() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(opened_text.size(), 1u);
  EXPECT_EQ(opened_text[0], "old\n.\n\n");
  EXPECT_EQ(opened[0].filename(), "#7_look_at.txt");
  const std::vector<std::string> saved = {".x", "#$#not an mcp line"};
  EXPECT_EQ(uploads, (std::vector<std::vector<std::string>>{saved, saved}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("no longer takes this edit"), std::string::npos);
  EXPECT_TRUE(sent.empty());
}

TEST_F(local_edit, a_line_that_can_only_be_text_joins_an_open_block_as_it_is) {
  SimpleEditManager manager(environment({wait()}), {});
  EXPECT_FALSE(manager.handle_text_line("#$#outside a block"));
  EXPECT_TRUE(manager.handle_incoming_line("#$# edit name: Note upload: @set-note"));
  EXPECT_TRUE(manager.handle_text_line("#$#inside"));
  EXPECT_TRUE(manager.handle_text_line("."));
  EXPECT_TRUE(manager.handle_text_line("#$# edit name: not a new block upload: x"));
  EXPECT_TRUE(manager.handle_incoming_line("."));
  for (int i = 0; i < 2000 && manager.running_edits() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(opened_text.size(), 1u);
  EXPECT_EQ(opened_text[0], "#$#inside\n.\n#$# edit name: not a new block upload: x\n\n");
}

TEST_F(local_edit, an_opener_that_returns_at_once_leaves_the_file_watched_until_the_client_exits) {
  std::vector<ScriptedEditor::Step> none;  // the opener has returned at the first look
  EditEnvironment env = environment(none);
  env.detached_opener_window = std::chrono::seconds(60);
  std::atomic<bool> connected = true;
  std::vector<std::string> told;
  env.connected = [&] { return connected.load(); };
  env.announce = [&](const std::string& message) {
    std::lock_guard lock(mutex);
    told.push_back(message);
  };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  env.stop = stop;

  std::atomic<bool> uploaded = false;
  std::jthread edit([&] { uploaded = open_notepad_and_upload(env, "@edit me", "old", "me"); });
  struct StopFirst {  // the edit must end before what it refers to does
    std::shared_ptr<std::atomic<bool>> stop;
    std::jthread& edit;
    ~StopFirst() {
      stop->store(true);
      if (edit.joinable()) edit.join();
    }
  } stop_first{stop, edit};
  auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return opened.size() == 1;
  }));
  const fs::path file = opened[0];

  save("first\n\n")(file);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return sent.size() == 3;
  }));
  EXPECT_EQ(sent, (std::vector<std::string>{"@edit me", "first", "."}));

  // With the connection down the save is not lost in silence, and the next save sends it.
  // The stand-in editor's save changes the file's time twice (its write, then the time it
  // sets), and each change may be seen apart: the player may be told more than once.
  connected = false;
  save("second\n")(file);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return !told.empty();
  }));
  EXPECT_TRUE(told[0].starts_with("Upload failed")) << told[0];
  connected = true;
  save("second\n")(file);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return sent.size() == 6;
  }));
  EXPECT_EQ(sent[4], "second");

  stop->store(true);
  edit.join();
  EXPECT_TRUE(uploaded);
  EXPECT_FALSE(fs::exists(file.parent_path())) << "the working folder goes when the client exits";
}

}  // namespace
}  // namespace quorinth
