#include "core/buffers/buffer_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffers/buffer_keys.h"

namespace quorinth {
namespace {

class buffers : public ::testing::Test {
 protected:
  void add(const std::string& name, const std::string& message) {
    ASSERT_FALSE(store.parse_buffer("#$#Buffers | " + name + " | " + message + "\n"));
  }

  bool timestamps = false;
  std::vector<std::string> clipboard;
  int stamp_counter = 0;
  Buffering store{Buffering::Hooks{
      .timestamps_on = [this] { return timestamps; },
      .now_stamp = [this] { return "2024-05-01 21:03:0" + std::to_string(stamp_counter++); },
      .copy_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); },
  }};
};

TEST_F(buffers, a_buffer_line_keeps_everything_after_the_second_separator) {
  EXPECT_FALSE(store.parse_buffer("#$#Buffers | Chat | Someone says, hi | there\n"));
  EXPECT_EQ(store.current_buffer(), "Chat");
  EXPECT_EQ(store.copy_from_buffer(), "Copied message to clipboard.");
  EXPECT_EQ(clipboard.back(), "Someone says, hi | there");
  EXPECT_EQ(store.end_of_buffer(), "Bottom: Someone says, hi | there - [1/1]");

  for (const char* malformed : {"#$#Buffers | Chat\n", "#$#Buffers\n", "#$#Buffers |  | x\n"}) {
    EXPECT_EQ(store.parse_buffer(malformed), "Parse error: not enough parts.") << malformed;
  }
  EXPECT_EQ(store.count_all_buffers(), "Number of all messages across your active buffers: 1");
}

TEST_F(buffers, the_cursor_follows_new_messages_until_the_player_steps) {
  add("Chat", "one");
  add("Tells", "secret");
  EXPECT_EQ(store.current_buffer(), "Chat") << "a later buffer leaves the current one";
  add("Chat", "two");
  add("Chat", "three");
  EXPECT_EQ(store.scroll_down(), "Bottom: three - [3/3]");
  EXPECT_EQ(store.scroll_up(), "two - [2/3]");
  add("Chat", "four");
  EXPECT_EQ(store.scroll_down(), "three - [3/4]") << "stepping stopped the following";
  EXPECT_EQ(store.scroll_down(), "Bottom: four - [4/4]");
  add("Chat", "five");
  EXPECT_EQ(store.scroll_up(), "three - [3/5]");
  EXPECT_EQ(store.top_of_buffer(), "Top: one - [1/5]");
  EXPECT_EQ(store.scroll_up(), "Top: one - [1/5]");

  // One message: both ends at once.
  EXPECT_EQ(store.next_buffer(), "Tells");
  EXPECT_EQ(store.scroll_up(), "Top: secret - [1/1]");
  EXPECT_EQ(store.scroll_down(), "Bottom: secret - [1/1]");
}

TEST_F(buffers, readouts_join_lines_and_carry_the_time_stamp_when_it_is_on) {
  add("Chat", "  first line\r\nsecond line  ");
  EXPECT_EQ(store.end_of_buffer(), "Bottom: first line second line - [1/1]");
  timestamps = true;
  EXPECT_EQ(store.end_of_buffer(), "Bottom: first line second line - 2024-05-01 21:03:00 - [1/1]");
  store.copy_from_buffer();
  EXPECT_EQ(clipboard.back(), "  first line\r\nsecond line   - 2024-05-01 21:03:00");
}

TEST_F(buffers, lists_switching_counting_and_deleting_follow_the_arrival_order) {
  EXPECT_EQ(store.list_buffers(), "No buffers.");
  EXPECT_EQ(store.length_of_buffer(), "No active buffers.");
  EXPECT_EQ(store.next_buffer(), "No buffers.");
  add("A", "a");
  EXPECT_EQ(store.list_buffers(), "A. - Total: 1");
  EXPECT_EQ(store.next_buffer(), "No next buffer.");
  EXPECT_EQ(store.previous_buffer(), "No previous buffer.");
  add("B", "b");
  EXPECT_EQ(store.list_buffers(), "A and B. - Total: 2");
  add("C", "c");
  EXPECT_EQ(store.list_buffers(), "A, B and C. Total: 3");
  EXPECT_EQ(store.previous_buffer(), "C") << "wraps from the first to the last";
  EXPECT_EQ(store.next_buffer(), "A");
  EXPECT_EQ(store.tell_buffer(), "Current buffer: A");

  EXPECT_EQ(store.delete_buffer(), "Current buffer is now B") << "the first gone: the new first";
  add("A", "again");
  EXPECT_EQ(store.list_buffers(), "B, C and A. Total: 3") << "a re-received name comes last";
  store.next_buffer();
  EXPECT_EQ(store.delete_buffer(), "Current buffer is now B") << "otherwise the one before";
  EXPECT_EQ(store.delete_all(), "All buffers deleted.");
  EXPECT_EQ(store.delete_all(), "No buffers.");
  EXPECT_EQ(store.current_buffer(), "");

  for (int i = 0; i < 1234; ++i) add("Big", "x");
  EXPECT_EQ(store.length_of_buffer(), "Messages in the Big buffer: 1,234");
  EXPECT_EQ(store.delete_buffer(), "No buffers.");
}

TEST_F(buffers, selecting_and_searching_ignore_letter_case) {
  add("Chat", "Hello there");
  add("Channel", "nothing");
  add("Tells", "HELLO friend\n");
  EXPECT_EQ(store.search_for_buffer("ch"), "Text should be at least 3 characters.");
  EXPECT_EQ(store.search_for_buffer("TEL"), "HELLO friend - 1/1");
  EXPECT_EQ(store.current_buffer(), "Tells");
  EXPECT_EQ(store.search_for_buffer("cha"), "Hello there - 1/1") << "the first in order";
  EXPECT_EQ(store.search_for_buffer("zzz"), "No buffer found with matching text 'zzz'");

  EXPECT_EQ(store.search_buffers("he"), "Try at least 3 characters.");
  EXPECT_EQ(store.search_buffers("xyz"), "No matches for string 'xyz'");
  EXPECT_EQ(store.search_buffers("hello"), "Matches copied to clipboard.");
  EXPECT_EQ(clipboard.back(), "Chat\r\nHello there\r\n\r\n\r\nTells\r\nHELLO friend\r\n\r\n");
  EXPECT_EQ(store.search_current_buffer("xyz"), "No matches for string 'xyz'.");
  EXPECT_EQ(store.search_current_buffer("THERE"), "Current buffer matches copied to clipboard.");
  EXPECT_EQ(clipboard.back(), "Hello there");

  EXPECT_EQ(store.select_all(), "All buffers and contents copied to clipboard.");
  EXPECT_EQ(clipboard.back(),
            "Chat\r\nHello there\r\n\r\n\n\r\nChannel\r\nnothing\r\n\r\n\n\r\n"
            "Tells\r\nHELLO friend\r\n\r\n\n");
  EXPECT_EQ(store.copy_buffer(), "Copied buffer to clipboard.");
  EXPECT_EQ(clipboard.back(), "Hello there");
}

TEST(buffer_help, every_line_and_line_break_is_a_piece_with_a_blank_line_after_each_group) {
  const auto help = Buffering::buffer_help();
  ASSERT_GE(help.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(help.begin(), help.begin() + 6),
            (std::vector<std::string>{"Buffer help:", "\n", "\n", "Navigation:", "\n", "("}));
  EXPECT_EQ(help.back(), "\n");
}

class buffer_keys : public ::testing::Test {
 protected:
  void SetUp() override {
    store.add_to_buffer("Chat", "one\n");
    store.add_to_buffer("Chat", "two\n");
    store.add_to_buffer("Chat", "three\n");
    store.add_to_buffer("Tells", "psst\n");
  }

  bool press(const char* platform, BufferKeyPress key) {
    return handle_buffer_commands(platform, key, store, hooks);
  }

  bool allowed = true;
  std::vector<std::string> said;
  int stops = 0;
  Buffering store{Buffering::Hooks{.timestamps_on = [] { return false; },
                                   .copy_to_clipboard = [](const std::string&) {}}};
  BufferKeyHooks hooks{[this] { return allowed; },
                       [this](const std::string& text) { said.push_back(text); },
                       [this] { ++stops; }};
};

TEST_F(buffer_keys, each_row_takes_its_exact_modifiers_only) {
  using C = BufferKeyCode;
  struct Case {
    const char* platform;
    BufferKeyPress key;
    bool taken;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"windows", {false, false, true, C::up}, true, "two - [2/3]"},
      {"windows", {false, false, true, C::comma}, true, "Top: one - [1/3]"},
      {"windows", {false, false, true, C::period}, true, "two - [2/3]"},
      {"windows", {true, false, true, C::up}, false, ""},
      {"windows", {false, true, false, C::letter, 'b'}, true, "Current buffer: Chat"},
      {"windows", {false, true, true, C::letter, 'L'}, true, "Chat and Tells. - Total: 2"},
      {"windows", {true, true, true, C::letter, 'L'}, true, "Messages in the Chat buffer: 3"},
      {"windows", {false, false, true, C::right}, true, "Tells"},
      {"windows",
       {false, true, true, C::letter, 'M'},
       true,
       "Number of all messages across your active buffers: 4"},
      {"windows", {false, false, false, C::letter, 'b'}, false, ""},
      // Option with the arrows edits text on macOS; Shift+Control reads buffers there.
      {"mac", {false, false, true, C::left}, false, ""},
      {"mac", {true, true, false, C::left}, true, "Chat"},
      {"mac", {false, false, true, C::comma}, true, "Top: one - [1/3]"},
      {"mac", {true, true, false, C::letter, 'x'}, true, "Copied message to clipboard."},
  };
  for (const Case& c : cases) {
    said.clear();
    EXPECT_EQ(press(c.platform, c.key), c.taken) << c.platform << " " << c.said;
    EXPECT_EQ(said.empty() ? "" : said.back(), c.said);
  }
  EXPECT_EQ(stops, 4) << "only older and newer stop the speech first";

  allowed = false;
  said.clear();
  EXPECT_FALSE(press("windows", {false, false, true, C::up}));
  EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace quorinth
