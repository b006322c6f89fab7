#include "core/net/line_dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

using Lines = std::vector<std::string>;

// Records every hand-off as one event in the order it happened.
struct Recorder {
  Lines events;
  std::string shown;
  std::vector<Lines> logged;
  bool local_edit = false;
  bool auto_update = false;
  bool closing = false;

  DispatchHooks hooks() {
    DispatchHooks h;
    h.local_edit_enabled = [this] { return local_edit; };
    h.auto_update_enabled = [this] { return auto_update; };
    h.enable_buffers = [this] { events.push_back("buffers on"); };
    h.parse_buffer = [this](std::string_view t) { events.push_back("buffer " + std::string(t)); };
    h.start_client_update = [this](std::string_view v) {
      events.push_back("update " + std::string(v));
    };
    h.process_client_command = [this](std::string_view t) {
      events.push_back("command " + std::string(t));
    };
    h.clear_redirect_handoff = [this] { events.push_back("clear redirect"); };
    h.arm_pending_disconnect = [this] { events.push_back("pending"); };
    h.suspend_reconnect_for_redirect = [this] { events.push_back("redirect"); };
    h.mark_connected = [this] { events.push_back("connected"); };
    h.is_closing = [this] { return closing; };
    h.update_output = [this](std::string text) { shown += text; };
    h.log_lines = [this](Lines lines) { logged.push_back(std::move(lines)); };
    return h;
  }
};

struct Case {
  const char* name;
  std::vector<Lines> portions;
  std::string shown;
  Lines events;
  bool auto_update = false;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"buffer line and the blank after it are consumed",
       {{"#$#Buffers chat Ann says hi\n", "\n"}},
       "",
       {"buffer #$#Buffers chat Ann says hi\n"}},
      {"the skip drops only the next blank line, however far away",
       {{"#$#EnableBuffers\n", "text\n", "\n", "\n"}},
       "text\n\n",
       {"buffers on"}},
      {"the skip does not carry over to the next portion",
       {{"#$#EnableBuffers\n"}, {"\n"}},
       "\n",
       {"buffers on"}},
      {"a blank line before any out-of-band line is shown",
       {{"\n", "#$#Buffers x\n"}},
       "\n",
       {"buffer #$#Buffers x\n"}},
      {"client update takes the last word as the version",
       {{"#$#ClientUpdate  2.3.0 \n"}},
       "",
       {"update 2.3.0"}},
      {"client update without a version passes the keyword",
       {{"#$#ClientUpdate\n"}},
       "",
       {"update #$#ClientUpdate"}},
      {"auto update is dropped and ignored while the setting is off",
       {{"#$#auto_update 2.3.0\n", "\n"}},
       "",
       {}},
      {"auto update starts the update while the setting is on",
       {{"#$#auto_update 2.3.0\n"}},
       "",
       {"update 2.3.0"},
       true},
      {"client commands go out trimmed and are not shown",
       {{"  #$#client | sound_path | a.ogg  \n", "#$#sp | 3\n", "\t#$#perform_network_9\n"}},
       "",
       {"command #$#client | sound_path | a.ogg", "command #$#sp | 3",
        "command #$#perform_network_9"}},
      {"out-of-band keywords compare letter case exactly",
       {{"#$#buffers x\n", "#$#CLIENT | y\n", "Sound_path | z\n"}},
       "#$#buffers x\n#$#CLIENT | y\nSound_path | z\n",
       {}},
      {"a yes or no prompt is shown and plays the prompt sound",
       {{"[Enter \"yes\" or \"no\"]\n", "\n"}},
       "[Enter \"yes\" or \"no\"]\n",
       {"command #$#client | sound_path | sounds/Misc/Prompt.ogg"}},
      {"a greeting in capitals is shown and confirms the connection",
       {{"*** CONNECTED ***\n"}},
       "*** CONNECTED ***\n",
       {"command *** CONNECTED ***\n", "clear redirect", "connected"}},
      {"the redirect greeting only answers with the handshake",
       {{" *** Redirecting... ***\n"}},
       " *** Redirecting... ***\n",
       {"command *** Redirecting... ***\n"}},
      {"the this-port redirect greeting confirms the connection",
       {{"*** Redirecting connection to this port... ***\n"}},
       "*** Redirecting connection to this port... ***\n",
       {"command *** Redirecting connection to this port... ***\n", "clear redirect", "connected"}},
      {"the banners of a taken-over and of a new character confirm the connection",
       {{"*** Redirecting old connection to this port ***\n", "*** Created ***\n", "next\n"}},
       "*** Redirecting old connection to this port ***\n*** Created ***\nnext\n",
       {"command *** Redirecting old connection to this port ***\n", "clear redirect", "connected",
        "command *** Created ***\n", "clear redirect", "connected"}},
      {"closed banners count only as whole lines",
       {{"*** Connected *** to the fun\n", "*** Disconnected *** twice last night\n"}},
       "*** Connected *** to the fun\n*** Disconnected *** twice last night\n",
       {}},
      {"lines of the protocol the client does not speak are consumed",
       {{"#$#mcp version: 2.1 to: 2.1\n", " #$#* 1 text: x\n", "#$#: 1\n", "#$#mcpx\n",
         "#$#: \n", "#$#x\n"}},
       "#$#x\n",
       {}},
      {"a disconnect marker arms the pending disconnect",
       {{"  *** Disconnected ***\n", "*** Shutting down: reboot\n"}},
       "  *** Disconnected ***\n*** Shutting down: reboot\n",
       {"pending", "pending"}},
      {"a redirect marker also starts the hand-off",
       {{"*** Redirecting connection to new port ***\n"}},
       "*** Redirecting connection to new port ***\n",
       {"pending", "redirect"}},
      {"a stray sound path line is dropped without arming the skip",
       {{"sound_path | sounds/x.ogg\n", "\n"}},
       "\n",
       {}},
      {"pieces get line ends and are split at inner line breaks",
       {{"no end", "two\nlines\n", "cr\rlf\r\n"}},
       "no end\ntwo\nlines\ncr\rlf\r\n",
       {}},
      {"an out-of-band line hidden after another line break is still found",
       {{"text\x0b#$#Buffers x\n"}},
       "text\x0b",
       {"buffer #$#Buffers x\n"}},
      {"a wide line break splits a line but a no-break space does not",
       {{"text\xE2\x80\xA8#$#Buffers x\n", "caf\xC3\xA9 \xC2\xA0ok\xC2\x85#$#sp | 1\n"}},
       "text\xE2\x80\xA8" "caf\xC3\xA9 \xC2\xA0ok\xC2\x85",
       {"buffer #$#Buffers x\n", "command #$#sp | 1"}},
      {"banners after Unicode white space, in any letter case",
       {{"\xC2\xA0*** dIsCoNnEcTeD ***\n", "\t*** Welcome Back to Quorinth! ***  \n"}},
       "\xC2\xA0*** dIsCoNnEcTeD ***\n\t*** Welcome Back to Quorinth! ***  \n",
       {"pending", "command *** Welcome Back to Quorinth! ***  \n", "clear redirect", "connected"}},
      {"gag markers are left for the output to handle",
       {{"quiet | GAGALL\n"}},
       "quiet | GAGALL\n",
       {}},
      {"a local edit block is shown while local editing is off",
       {{"#$# edit name upload: x\n"}},
       "#$# edit name upload: x\n",
       {}},
  };
  return table;
}

TEST(line_dispatch, follows_the_rules_for_each_kind_of_line) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    recorder.auto_update = c.auto_update;
    MessageDispatcher dispatcher(recorder.hooks());
    for (const Lines& portion : c.portions) dispatcher.handle_message(portion);
    EXPECT_EQ(recorder.shown, c.shown);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST(line_dispatch, logs_the_kept_lines_of_every_portion_once_even_when_none_are_kept) {
  Recorder recorder;
  MessageDispatcher dispatcher(recorder.hooks());
  dispatcher.handle_message({"#$#Buffers x\n"});
  dispatcher.handle_message({"hello | GAGVOICE\n", "#$#client | y\n", "bye"});
  dispatcher.handle_message({});
  EXPECT_EQ(recorder.logged, (std::vector<Lines>{{}, {"hello | GAGVOICE\n", "bye\n"}}));
}

TEST(line_dispatch, greeting_while_closing_does_not_reach_the_watcher) {
  Recorder recorder;
  recorder.closing = true;
  MessageDispatcher dispatcher(recorder.hooks());
  dispatcher.handle_message({"*** welcome back to Quorinth! ***\n"});
  EXPECT_EQ(recorder.events,
            (Lines{"command *** welcome back to Quorinth! ***\n", "clear redirect"}));
}

TEST(line_dispatch, local_edit_lines_are_consumed_in_the_form_the_manager_expects) {
  Recorder recorder;
  recorder.local_edit = true;
  Lines given;
  bool in_block = false;
  auto hooks = recorder.hooks();
  hooks.edit_line = [&](std::string_view line) {
    given.emplace_back(line);
    if (line.starts_with("#$# edit ")) in_block = true;
    const bool taken = in_block;
    if (line == ".") in_block = false;
    return taken;
  };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message(
      {"before\n", "  #$# edit name upload: @program x\r\n", "  body\n", ".\n", "after\n"});
  EXPECT_EQ(given, (Lines{"before", "#$# edit name upload: @program x", "  body", ".", "after"}));
  EXPECT_EQ(recorder.shown, "before\nafter\n");
}

TEST(line_dispatch, an_open_edit_capture_keeps_a_blank_line_after_an_out_of_band_line) {
  Recorder recorder;
  recorder.local_edit = true;
  Lines captured;
  bool in_block = false;
  auto hooks = recorder.hooks();
  hooks.edit_line = [&](std::string_view line) {
    if (line.starts_with("#$# edit ")) in_block = true;
    if (!in_block) return false;
    captured.emplace_back(line);
    if (line == ".") in_block = false;
    return true;
  };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message({"#$#client | sound_path | a.ogg\n", "#$# edit name upload: x\n",
                             "\n", "body\n", ".\n", "\n", "after\n"});
  EXPECT_EQ(captured, (Lines{"#$# edit name upload: x", "", "body", "."}));
  // The skip still holds for the first blank line the capture does not want.
  EXPECT_EQ(recorder.shown, "after\n");
}

// With an MCP session under way (it takes every line it is offered) and without one (it takes
// nothing): what reaches it, what is shown, and what quoted lines become.
TEST(line_dispatch, mcp_is_offered_only_the_out_of_band_lines_no_other_rule_takes) {
  struct Case {
    const char* name;
    bool session;
    Lines portion;
    std::string shown;
    Lines events;
  };
  const std::vector<Case> cases = {
      {"its own lines always go to it and are never shown",
       false,
       {"#$#mcp version: 2.1 to: 2.1\n", " #$#* 1 text: x\n", "#$#: 1\n"},
       "",
       {"mcp #$#mcp version: 2.1 to: 2.1", "mcp #$#* 1 text: x", "mcp #$#: 1"}},
      {"an unknown out-of-band line is shown while no session takes it",
       false,
       {"#$#dns-com-awns-status 1 text: x\n"},
       "#$#dns-com-awns-status 1 text: x\n",
       {"mcp #$#dns-com-awns-status 1 text: x"}},
      {"an unknown out-of-band line is consumed by a session",
       true,
       {"#$#dns-com-awns-status 1 text: x\n", "#$#not an mcp line\n", "\n"},
       "\n",
       {"mcp #$#dns-com-awns-status 1 text: x", "mcp #$#not an mcp line"}},
      {"the game's own lines and an edit block's begin line never reach it",
       true,
       {"#$#Buffers x\n", "#$#client | y\n", "#$# edit name: n upload: u\n"},
       "#$# edit name: n upload: u\n",
       {"buffer #$#Buffers x\n", "command #$#client | y"}},
      {"a quoted line is text without its prefix, whatever it reads like",
       true,
       {"#$\"#$#Buffers x\n", "  #$\"#$#mcp version: 2.1 to: 2.1\n", "#$\"\n",
        "#$\"*** Connected ***\n"},
       "#$#Buffers x\n  #$#mcp version: 2.1 to: 2.1\n\n*** Connected ***\n",
       {}},
      {"without a session a quoted line is like any other",
       false,
       {"#$\"#$#Buffers x\n", "#$\"plain\n"},
       "#$\"#$#Buffers x\n#$\"plain\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto hooks = recorder.hooks();
    hooks.mcp_line = [&](std::string_view line) {
      recorder.events.push_back("mcp " + std::string(line));
      return c.session;
    };
    hooks.mcp_active = [&] { return c.session; };
    MessageDispatcher dispatcher(std::move(hooks));
    dispatcher.handle_message(c.portion);
    EXPECT_EQ(recorder.shown, c.shown);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST(line_dispatch, a_quoted_line_inside_an_edit_block_is_a_line_of_its_text) {
  Recorder recorder;
  recorder.local_edit = true;
  Lines text;
  bool in_block = false;
  auto hooks = recorder.hooks();
  hooks.edit_line = [&](std::string_view line) {
    if (line.starts_with("#$# edit ")) in_block = true;
    if (line == ".") in_block = false;
    return in_block || line == ".";
  };
  hooks.edit_text_line = [&](std::string_view line) {
    if (in_block) text.emplace_back(line);
    return in_block;
  };
  hooks.mcp_active = [] { return true; };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message({"#$# edit name: n upload: u\n", "#$\"#$#kept\n", "#$\".\n", ".\n",
                             "#$\"#$#after\n"});
  EXPECT_EQ(text, (Lines{"#$#kept", "."}));
  EXPECT_EQ(recorder.shown, "#$#after\n");
}

TEST(line_dispatch, output_from_another_thread_is_posted_to_the_interface_thread) {
  Recorder recorder;
  std::vector<std::function<void()>> posted;
  auto hooks = recorder.hooks();
  hooks.on_interface_thread = [] { return false; };
  hooks.safe_call_after = [&](std::function<void()> work) {
    posted.push_back(std::move(work));
    return true;
  };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message({"one\n", "two\n"});
  EXPECT_EQ(recorder.shown, "");
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_EQ(recorder.shown, "one\ntwo\n");
}

TEST(line_dispatch, a_failing_hand_off_is_recorded_and_the_rest_of_the_portion_still_shown) {
  testing::TempDir dir;
  testing::use_as_app_dir(dir.path());
  Recorder recorder;
  auto hooks = recorder.hooks();
  hooks.parse_buffer = [](std::string_view) { throw std::runtime_error("bad buffer line"); };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message({"#$#Buffers ???\n", "\n", "still here\n"});
  EXPECT_EQ(recorder.shown, "still here\n");
  const std::string errors = testing::read_file(dir / "errors.txt");
  EXPECT_NE(errors.find("bad buffer line"), std::string::npos);
  EXPECT_NE(errors.find("handle_message"), std::string::npos);
}

}  // namespace
}  // namespace quorinth
