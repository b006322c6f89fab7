#include "core/input/command_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "fake_input_view.h"
#include "fake_interface_thread.h"
#include "manual_clock.h"

namespace quorinth {
namespace {

using testing::FakeInputView;
using testing::FakeInterfaceThread;
using testing::ManualClock;
using History = std::vector<std::string>;

constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kControl{.control = true};

class command_entry : public ::testing::Test {
 protected:
  CommandEntry::Actions actions() {
    CommandEntry::Actions a;
    a.send_data = [this](const std::string& line) { sent.push_back(line); };
    a.log_command = [this](const std::string& line) { logged.push_back(line); };
    a.show_in_output = [this](const std::string& text) { echoed.push_back(text); };
    a.announce = [this](std::string_view text, int update_output) {
      said.push_back((update_output == 1 ? "announce: " : "speak: ") + std::string(text));
    };
    a.measure_cpu = [this](CommandEntry::Actions::CpuAnswer answer) {
      actions_run.push_back("measure cpu");
      cpu_answer = std::move(answer);
    };
    a.show_credits = [this] { actions_run.push_back("credits"); };
    a.view_docs = [this](std::string_view name, std::string_view file) {
      actions_run.push_back(std::string(name) + " " + std::string(file));
      return std::string();
    };
    a.open_offset_manager = [this] { actions_run.push_back("offsets"); };
    a.select_buffer = [](const std::string& words) { return "buffer " + words; };
    a.search_buffers = [](const std::string& words) { return "found " + words; };
    a.search_current_buffer = [](const std::string& words) { return "here " + words; };
    a.buffer_help = [] { return std::vector<std::string>{"help one", "help two"}; };
    a.take_hidden_input = [this] { return std::exchange(password_prompt, false); };
    a.reload_scripts = [this] { actions_run.push_back("reload scripts"); };
    // As a player's alias: "k orc" is two commands; "mark" runs only its own action.
    a.script_alias = [](const std::string& line) -> std::optional<std::vector<std::string>> {
      if (line.rfind("k ", 0) == 0) return std::vector<std::string>{"kill " + line.substr(2), "loot"};
      if (line == "mark" || line == "port") return std::vector<std::string>{};
      return std::nullopt;
    };
    return a;
  }

  void enter(const std::string& text) {
    input.value = text;
    entry.on_input_enter();
    ui.run_all_posted();
  }
  void key(InputKey k, KeyModifiers m = kPlain) { entry.on_input_key_down(k, m); }
  const History& history() const { return entry.history().command_history(); }
  void fill_history(int count) {
    for (int i = 0; i < count; ++i) enter("cmd " + std::to_string(i));
  }

  ClientState state;
  FakeInputView input;
  FakeInterfaceThread ui;
  ManualClock clock;
  std::atomic<bool> closing{false};
  bool password_prompt = false;
  std::vector<std::string> sent, logged, echoed, said, actions_run;
  CommandEntry::Actions::CpuAnswer cpu_answer;
  CommandEntry entry{
      {.platform_kind = "other_Linux_x86_64"}, state, input, ui, clock, closing, actions()};
};

TEST_F(command_entry, an_empty_pane_sends_an_empty_line_each_time_and_records_it_once) {
  enter("");
  enter("");
  EXPECT_EQ(sent, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(history(), (History{""}));
  enter("look");
  enter("look");
  EXPECT_EQ(history(), (History{"", "look", "look"}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"\n", "\n", "look\n", "look\n"}));
  EXPECT_EQ(logged, sent);
  EXPECT_TRUE(input.value.empty());
  EXPECT_TRUE(input.focused);
  EXPECT_TRUE(input.caret_at_end);
}

TEST_F(command_entry, trailing_spaces_go_unless_the_line_is_nothing_but_spaces) {
  enter("   ");
  enter("say hi   ");
  enter("say\t ");
  enter(
      "a\r\nb\rc\x1e"
      "d\n");
  EXPECT_EQ(sent, (std::vector<std::string>{"   ", "say hi", "say\t", "a", "b", "c", "d"}));
}

TEST_F(command_entry,
       the_echo_is_written_after_the_current_key_event_and_only_with_command_status) {
  input.value = "north";
  entry.on_input_enter();
  EXPECT_TRUE(echoed.empty());
  ui.run_all_posted();
  EXPECT_EQ(echoed, (std::vector<std::string>{"north\n"}));

  state.settings["command_status"] = false;
  enter("south");
  EXPECT_EQ(echoed.size(), 1u);
  EXPECT_EQ(logged, (std::vector<std::string>{"north"}));
  EXPECT_EQ(sent.back(), "south");
  EXPECT_EQ(history().back(), "south");
}

TEST_F(command_entry, the_answer_to_a_password_prompt_is_sent_as_typed_and_kept_nowhere) {
  enter("connect Ann");
  password_prompt = true;
  enter("port ");  // a password that happens to be a local command word, with its blank
  enter("look");
  EXPECT_EQ(sent, (std::vector<std::string>{"connect Ann", "port ", "look"}));
  EXPECT_EQ(logged, (std::vector<std::string>{"connect Ann", "look"}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"connect Ann\n", "look\n"}));
  EXPECT_EQ(history(), (History{"connect Ann", "look"}));
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(input.value.empty());
}

TEST_F(command_entry, a_local_command_in_a_pasted_block_ends_the_submission) {
  state.current_port = 7777;
  enter("say one\nport\nsay three");
  EXPECT_EQ(sent, (std::vector<std::string>{"say one"}));
  EXPECT_EQ(said,
            (std::vector<std::string>{"announce: You're currently connected using port 7777."}));
  EXPECT_EQ(history(), (History{"say one", "port"}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"say one\n", "port\n"}));
  EXPECT_TRUE(input.value.empty());
  EXPECT_TRUE(entry.history().at_live_position());
}

TEST_F(command_entry, local_commands_are_recognised_in_table_order) {
  struct Case {
    std::string typed;
    std::vector<std::string> sent;
    std::vector<std::string> said;
    std::vector<std::string> actions;
    History history;
  };
  const std::vector<Case> cases = {
      {"  CPUInfo ", {}, {}, {}, {"  CPUInfo"}},  // says its part once the echo is out
      {"contribs", {}, {}, {"credits"}, {"contribs"}},
      {"update", {"#$#Update-Client other_Linux_x86_64"}, {}, {}, {"update"}},
      {"ReadMe", {}, {}, {"ReadMe ReadMe.txt"}, {"ReadMe"}},
      {"cmds", {}, {}, {"Commands Commands.txt"}, {"cmds"}},
      {"CL", {}, {}, {"Changelog Changelog.txt"}, {"CL"}},
      {"offsets", {}, {}, {"offsets"}, {"offsets"}},
      {" OFFSET ", {}, {}, {"offsets"}, {" OFFSET"}},
      {"Offsets", {"Offsets"}, {}, {}, {"Offsets"}},
      {" offsets", {" offsets"}, {}, {}, {" offsets"}},
      {"sbuf chat", {"sbuf chat"}, {}, {}, {"sbuf chat"}},  // buffers not enabled
      {"cpuinfo now", {"cpuinfo now"}, {}, {}, {"cpuinfo now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CommandEntry fresh({.platform_kind = "other_Linux_x86_64"}, state, input, ui, clock, closing,
                       actions());
    sent.clear();
    said.clear();
    actions_run.clear();
    input.value = c.typed;
    fresh.on_input_enter();
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(actions_run, c.actions);
    EXPECT_EQ(fresh.history().command_history(), c.history);
    EXPECT_TRUE(input.value.empty());
  }
  EXPECT_EQ(logged.size(), 4u);  // only the lines that went to the server
}

// The load is sampled over a second on a worker; the echo comes first, then the notice, and the
// figures when the sample is done.
TEST_F(command_entry, cpuinfo_answers_after_its_echo_without_holding_the_interface_thread) {
  std::vector<std::string> seen;
  CommandEntry::Actions a = actions();
  a.show_in_output = [&](const std::string& text) { seen.push_back("echo: " + text); };
  a.announce = [&](std::string_view text, int update_output) {
    seen.push_back(std::to_string(update_output) + ": " + std::string(text));
  };
  CommandEntry fresh({.platform_kind = "other_Linux_x86_64"}, state, input, ui, clock, closing, a);
  input.value = "cpuinfo";
  fresh.on_input_enter();
  EXPECT_TRUE(seen.empty());
  ui.run_all_posted();
  EXPECT_EQ(seen, (std::vector<std::string>{"echo: cpuinfo\n", "1: Retrieving CPU data...\n"}));
  ASSERT_TRUE(cpu_answer);
  EXPECT_TRUE(input.value.empty());
  EXPECT_EQ(fresh.history().command_history(), (History{"cpuinfo"}));

  cpu_answer("12.5%", "2400 MHz");
  EXPECT_EQ(seen.back(), "1: CPU Load: 12.5%, Current Clock Speed: 2400 MHz\n");
  EXPECT_TRUE(sent.empty());
}

TEST_F(command_entry, buffer_commands_speak_their_answer_and_leave_the_history_alone) {
  state.buffers_allowed = true;
  enter("SBUF  Chat   Room");
  enter("sbuf");
  enter("bsearch");
  enter("bsearch Hello World");
  enter("csearch here");
  enter("bhelp");
  EXPECT_EQ(said, (std::vector<std::string>{
                      "speak: buffer chat room", "speak: Please enter a buffer name.",
                      "speak: Please enter a search string.", "speak: found hello world",
                      "speak: here here", "announce: help one", "announce: help two"}));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(echoed.empty());
  EXPECT_TRUE(history().empty());
}

TEST_F(command_entry, do_not_disturb_is_announced_while_speech_can_still_say_it) {
  std::vector<bool> dnd_when_said;
  CommandEntry::Actions a = actions();
  a.announce = [&](std::string_view text, int) {
    said.emplace_back(text);
    dnd_when_said.push_back(state.dnd_mode);
  };
  CommandEntry dnd({}, state, input, ui, clock, closing, std::move(a));
  input.value = "DND";
  dnd.on_input_enter();
  dnd.handle_dnd();
  EXPECT_EQ(said, (std::vector<std::string>{
                      "DND mode is now on. Speech (if any) and sounds will be muted.",
                      "DND mode is now off."}));
  EXPECT_EQ(dnd_when_said, (std::vector<bool>{false, false}));
  EXPECT_FALSE(state.dnd_mode);
}

TEST_F(command_entry, up_keeps_unsent_text_and_walks_back_to_the_oldest_entry) {
  fill_history(1);  // "cmd 0"
  enter("look");
  input.value = "abc";
  key(InputKey::kUp);
  EXPECT_EQ(history(), (History{"cmd 0", "look", "abc"}));
  EXPECT_EQ(input.value, "abc");
  key(InputKey::kUp);
  EXPECT_EQ(input.value, "look");
  key(InputKey::kUp);
  key(InputKey::kUp);
  EXPECT_EQ(input.value, "cmd 0");
  EXPECT_EQ(entry.history().history_index(), 0u);
  EXPECT_TRUE(input.caret_at_end);
}

TEST_F(command_entry, down_at_the_live_position_saves_unsent_text_and_empties_the_pane) {
  enter("look");
  input.value = "draft";
  key(InputKey::kDown);
  EXPECT_EQ(history(), (History{"look", "draft"}));
  EXPECT_TRUE(input.value.empty());
  const int sets = input.sets;
  key(InputKey::kDown);
  EXPECT_EQ(input.sets, sets);
  EXPECT_EQ(history().size(), 2u);
}

TEST_F(command_entry, an_edited_entry_is_kept_by_the_arrows_and_lost_by_a_jump) {
  fill_history(3);
  key(InputKey::kUp);
  input.value = "cmd 2 edited  ";
  key(InputKey::kUp);
  EXPECT_EQ(history()[2], "cmd 2 edited");
  EXPECT_EQ(input.value, "cmd 1");
  input.value = "cmd 1 edited";
  key(InputKey::kDown);
  EXPECT_EQ(history()[1], "cmd 1 edited");
  input.value = "cmd 2 lost";
  key(InputKey::kEnd, kControl);
  EXPECT_EQ(history()[2], "cmd 2 edited");
  EXPECT_TRUE(input.value.empty());
  EXPECT_TRUE(entry.history().at_live_position());
}

TEST_F(command_entry, control_page_keys_move_ten_entries_and_stop_at_both_ends) {
  fill_history(25);
  std::vector<std::size_t> up, down;
  for (int i = 0; i < 3; ++i) {
    key(InputKey::kPageUp, kControl);
    up.push_back(entry.history().history_index());
  }
  for (int i = 0; i < 3; ++i) {
    key(InputKey::kPageDown, kControl);
    down.push_back(entry.history().history_index());
  }
  EXPECT_EQ(up, (std::vector<std::size_t>{15, 5, 0}));
  EXPECT_EQ(down, (std::vector<std::size_t>{10, 20, 25}));
  EXPECT_TRUE(input.value.empty());
  key(InputKey::kHome, kControl);
  EXPECT_EQ(input.value, "cmd 0");
}

TEST_F(command_entry, which_keys_the_history_takes_from_the_control) {
  struct Case {
    const char* name;
    int entries;
    std::string pane;
    InputKey key;
    KeyModifiers modifiers;
    bool consumed;
  };
  const std::vector<Case> cases = {
      {"ctrl+home with no history", 0, "", InputKey::kHome, kControl, true},
      {"up in a two-line pane", 2, "one\ntwo", InputKey::kUp, kPlain, false},
      {"down in a two-line pane", 2, "one\ntwo", InputKey::kDown, kPlain, false},
      {"shift+up", 2, "", InputKey::kUp, {.shift = true}, false},
      {"ctrl+shift+home", 2, "", InputKey::kHome, {.control = true, .shift = true}, false},
      {"plain up", 2, "", InputKey::kUp, kPlain, true},
      {"escape with alt", 2, "x", InputKey::kEscape, {.alt = true}, true},
      {"other key", 2, "", InputKey::kOther, kPlain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandEntry fresh({}, state, input, ui, clock, closing, actions());
    for (int i = 0; i < c.entries; ++i) fresh.history().append_entry("e" + std::to_string(i));
    fresh.history().return_to_live_position();
    input.value = c.pane;
    EXPECT_EQ(fresh.on_input_key_down(c.key, c.modifiers), c.consumed);
    if (!c.consumed) {
      EXPECT_EQ(input.value, c.pane);
    }
  }
}

TEST_F(command_entry, plain_arrows_are_swallowed_for_a_quarter_second_after_activation) {
  fill_history(2);
  entry.ignore_plain_history_arrows();
  clock.advance(0.2);
  EXPECT_TRUE(entry.on_input_key_down(InputKey::kUp, kPlain));
  EXPECT_TRUE(input.value.empty());
  EXPECT_TRUE(entry.on_input_key_down(InputKey::kHome, kControl));  // only plain arrows wait
  clock.advance(0.06);
  key(InputKey::kEnd, kControl);
  key(InputKey::kUp);
  EXPECT_EQ(input.value, "cmd 1");
}

TEST_F(command_entry, escape_files_every_line_of_the_pane_and_returns_to_live) {
  fill_history(2);
  key(InputKey::kUp);
  input.value = "one\n\ntwo";
  key(InputKey::kEscape);
  EXPECT_EQ(history(), (History{"cmd 0", "cmd 1", "one", "", "two"}));
  EXPECT_TRUE(input.value.empty());
  EXPECT_TRUE(entry.history().at_live_position());
  key(InputKey::kEscape);
  EXPECT_EQ(history().size(), 5u);
}

TEST_F(command_entry, alt_digits_resend_from_the_end_of_the_history) {
  enter("A");
  enter("B");
  sent.clear();
  input.value = "typing";
  entry.recall_command(2);
  entry.recall_command(2);
  EXPECT_EQ(sent, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(history(), (History{"A", "B", "A", "B"}));
  EXPECT_EQ(input.value, "typing");
  entry.recall_command(5);
  EXPECT_EQ(sent.size(), 2u);
  for (int i = 0; i < 6; ++i) enter("x" + std::to_string(i));
  sent.clear();
  entry.recall_command(0);  // the tenth from the end
  EXPECT_EQ(sent, (std::vector<std::string>{"A"}));
  EXPECT_EQ(echoed.size(), 8u);  // a re-sent command is not echoed
}

TEST_F(command_entry, reload_puts_the_newest_entry_in_the_pane_without_moving) {
  EXPECT_FALSE(entry.load_last_command());
  fill_history(2);
  key(InputKey::kUp);
  key(InputKey::kUp);
  EXPECT_TRUE(entry.load_last_command());
  EXPECT_EQ(input.value, "cmd 1");
  EXPECT_EQ(entry.history().history_index(), 0u);
}

TEST_F(command_entry, port_before_any_connection_says_so) {
  entry.get_connected_port();
  EXPECT_EQ(said, (std::vector<std::string>{"announce: You haven't connected to any port yet."}));
}

TEST_F(command_entry, a_players_alias_sends_its_commands_and_the_history_keeps_what_was_typed) {
  enter("k orc\nmark\nport\nlook");
  EXPECT_EQ(sent, (std::vector<std::string>{"kill orc", "loot"}))
      << "a local command keeps its precedence and ends the submission";
  EXPECT_EQ(logged, (std::vector<std::string>{"kill orc", "loot"}));
  EXPECT_EQ(echoed, (std::vector<std::string>{"kill orc\n", "loot\n", "port\n"}));
  EXPECT_EQ(history(), (History{"k orc", "mark", "port"}));
  enter("reload scripts");
  EXPECT_EQ(actions_run, (std::vector<std::string>{"reload scripts"}));
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace quorinth
