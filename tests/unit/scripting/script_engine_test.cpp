#include "core/scripting/script_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_interface_thread.h"

namespace quorinth {
namespace {

using testing::FakeInterfaceThread;

// Everything the scripts did, in order, as "kind:text".
class script_engine : public ::testing::Test {
 protected:
  ScriptEngine::Host host() {
    ScriptEngine::Host h;
    h.send = [this](const std::string& c) { did.push_back("send:" + c); };
    h.speak = [this](const std::string& t, bool interrupt) {
      did.push_back(std::string(interrupt ? "speak!:" : "speak:") + t);
    };
    h.echo = [this](const std::string& t) { did.push_back("echo:" + t); };
    h.play = [this](const std::string& p, double v) {
      did.push_back("play:" + p + "@" + std::to_string(v).substr(0, 4));
    };
    h.buffer = [this](const std::string& n, const std::string& t) {
      did.push_back("buffer:" + n + ":" + t);
    };
    h.report_error = [this](const std::string& m) { reported.push_back(m); };
    h.save_vars = [this](const nlohmann::json& v) { saved.push_back(v); };
    h.call_later = [this](int ms, std::function<void()> work) {
      return ui.call_later(ms, std::move(work));
    };
    return h;
  }

  ScriptEngine::Config config() {
    ScriptEngine::Config c;
    c.platform_kind = "other_linux_x86_64";
    c.taken_keys = {{*parse_shortcut("Ctrl+L"), "Open the current log day"},
                    {*parse_shortcut("F7"), "Faster screen reader support"}};
    return c;
  }

  int load(std::vector<ScriptSource> sources, nlohmann::json vars = nlohmann::json::object()) {
    return engine.load(sources, vars);
  }
  int load(const std::string& text) { return load({{"scripts/test.lua", text}}); }

  FakeInterfaceThread ui;
  std::vector<std::string> did;
  std::vector<std::string> reported;
  std::vector<nlohmann::json> saved;
  ScriptEngine engine{config(), host()};
};

TEST_F(script_engine, loads_files_in_the_order_given_and_shares_one_state) {
  EXPECT_EQ(load({{"scripts/a.lua", "order = 'a'"},
                  {"scripts/b.lua", "order = order .. 'b'"},
                  {"sessions/Demo.lua", "echo(order .. 'c')"}}),
            0);
  EXPECT_EQ(did, (std::vector<std::string>{"echo:abc"}));
}

TEST_F(script_engine, a_trigger_does_what_its_fields_say_with_the_captures) {
  ASSERT_EQ(load(R"lua(
    trigger{ match = "^(.+) attacks you with (.+)$", regex = true,
             speak = "%1 hits, %2", sound = "sounds/combat/hit.ogg", volume = 0.5,
             send = "parry %1", buffer = "combat" }
    trigger{ match = "tells you", action = function(m) echo("tell in: " .. m.line .. " / " .. m[0]) end }
  )lua"), 0);
  const LineVerdict v = engine.on_line("\x1b[31mThe orc attacks you with a club\x1b[0m\n");
  EXPECT_EQ(v.speak, "The orc hits, a club") << "ANSI removed, captures filled in";
  EXPECT_FALSE(v.gag);
  EXPECT_EQ(did, (std::vector<std::string>{"play:sounds/combat/hit.ogg@0.50",
                                           "buffer:combat:The orc attacks you with a club",
                                           "send:parry The orc"}));
  did.clear();
  EXPECT_TRUE(engine.on_line("Mira TELLS YOU hi").changes_nothing());
  EXPECT_EQ(did, (std::vector<std::string>{"echo:tell in: Mira TELLS YOU hi / TELLS YOU"}));
  // A control or an override the pane never shows does not hide a line from its trigger.
  did.clear();
  engine.on_line(std::string("Mira tel\0ls you \xE2\x80\xAEhi", 21));
  EXPECT_EQ(did, (std::vector<std::string>{"echo:tell in: Mira tells you hi / tells you"}));
}

TEST_F(script_engine, triggers_apply_in_definition_order_until_one_stops_the_rest) {
  ASSERT_EQ(load(R"lua(
    trigger{ match = "rat", show = "first %0" }
    trigger{ match = "rat", show = "second %0", silent = true }
    trigger{ match = "rat", gag = true, stop = true }
    trigger{ match = "rat", action = function() echo("never") end }
    trigger{ match = "dog", case = true, gag = true }
  )lua"), 0);
  const LineVerdict v = engine.on_line("a rat");
  EXPECT_EQ(v.show, "second rat");
  EXPECT_TRUE(v.silent);
  EXPECT_TRUE(v.gag);
  EXPECT_TRUE(did.empty());
  EXPECT_FALSE(engine.on_line("a Dog").gag) << "case = true";
  EXPECT_TRUE(engine.on_line("a dog").gag);
}

TEST_F(script_engine, output_a_trigger_asks_for_waits_until_the_lines_are_out) {
  ASSERT_EQ(load(R"lua(trigger{ match = "bell", action = function() echo("ding") speak("dong", true) send("ring") end })lua"), 0);
  const auto verdicts = engine.on_lines({"one\n", "bell\n", "three\n"});
  EXPECT_TRUE(verdicts.empty()) << "no line changed";
  EXPECT_EQ(did, (std::vector<std::string>{"send:ring"}));
  engine.after_output();
  EXPECT_EQ(did, (std::vector<std::string>{"send:ring", "echo:ding", "speak!:dong"}));
}

TEST_F(script_engine, gagged_and_marked_lines_and_groups) {
  ASSERT_EQ(load(R"lua(
    trigger{ match = "spam", gag = true, group = "noise" }
    trigger{ match = "voice", speak = "said" }
  )lua"), 0);
  const auto verdicts = engine.on_lines({"spam spam\n", "keep\n"});
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_TRUE(verdicts[0].gag);
  EXPECT_TRUE(verdicts[1].changes_nothing());
  // A line the server already hides is not seen by triggers; one shown without its marker is.
  EXPECT_TRUE(engine.on_line("voice | GAGALL").changes_nothing());
  EXPECT_EQ(engine.on_line("voice | GAGVOICE").speak, "said");
  ASSERT_EQ(load(R"lua(
    trigger{ match = "spam", gag = true, group = "noise" }
    alias{ match = "quiet", action = function() disable("noise") end }
    alias{ match = "loud", action = function() enable("noise") end }
  )lua"), 0);
  ASSERT_TRUE(engine.on_typed_line("quiet"));
  EXPECT_FALSE(engine.on_line("spam").gag);
  EXPECT_FALSE(engine.triggers()[0].enabled);
  ASSERT_TRUE(engine.on_typed_line("loud"));
  EXPECT_TRUE(engine.on_line("spam").gag);
  EXPECT_FALSE(engine.set_trigger_enabled(0, false));
  EXPECT_FALSE(engine.on_line("spam").gag);
}

TEST_F(script_engine, aliases_send_in_place_of_the_typed_line) {
  ASSERT_EQ(load(R"lua(
    alias{ match = "k", send = { "kill %1", "get all from corpse" } }
    alias{ match = "^go (\\w+) (\\w+)$", regex = true, send = "%1;%2" }
    alias{ match = "count", action = function(m) vars.n = (vars.n or 0) + 1 echo(vars.n) end }
  )lua"), 0);
  EXPECT_EQ(engine.on_typed_line("k orc"),
            (std::vector<std::string>{"kill orc", "get all from corpse"}));
  EXPECT_EQ(engine.on_typed_line("K"), (std::vector<std::string>{"kill ", "get all from corpse"}));
  EXPECT_FALSE(engine.on_typed_line("kick orc")) << "a plain alias is a whole first word";
  EXPECT_EQ(engine.on_typed_line("go north east"), (std::vector<std::string>{"north;east"}));
  EXPECT_EQ(engine.on_typed_line("count"), std::vector<std::string>{});
  EXPECT_EQ(did, (std::vector<std::string>{"echo:1"}));
  EXPECT_FALSE(engine.on_typed_line("look"));
}

TEST_F(script_engine, keys_the_client_uses_or_typing_needs_are_refused_at_load) {
  load(R"lua(
    key{ key = "Ctrl+F5", send = "look" }
    key{ key = "ctrl+l", send = "x" }
    key{ key = "Ctrl+C", send = "x" }
    key{ key = "Q", send = "x" }
    key{ key = "Ctrl+Home", send = "x" }
    key{ key = "Ctrl+F5", send = "again" }
    key{ key = "Alt+Shift+9", action = function() echo("nine") end }
  )lua");
  ASSERT_EQ(engine.keys().size(), 2u);
  EXPECT_EQ(describe(engine.keys()[0].accelerator), "Ctrl+F5");
  EXPECT_EQ(describe(engine.keys()[1].accelerator), "Shift+Alt+9");
  ASSERT_EQ(reported.size(), 5u);
  EXPECT_EQ(reported[0],
            "Script error: scripts/test.lua:3: Ctrl+L is the client's own key for Open the "
            "current log day; choose another key.");
  EXPECT_NE(reported[1].find("Ctrl+C is needed for typing"), std::string::npos);
  EXPECT_NE(reported[2].find("Q is needed for typing"), std::string::npos);
  EXPECT_NE(reported[3].find("Ctrl+Home is not a key scripts can use"), std::string::npos);
  EXPECT_NE(reported[4].find("already bound at scripts/test.lua:2"), std::string::npos);
  engine.run_key(0);
  engine.run_key(1);
  EXPECT_EQ(did, (std::vector<std::string>{"send:look", "echo:nine"}));
}

TEST_F(script_engine, timers_run_once_or_repeat_and_end_with_a_reload) {
  ASSERT_EQ(load(R"lua(
    timer{ after = 1.5, send = "once" }
    timer{ every = 2, action = function() echo("tick") end }
  )lua"), 0);
  ui.advance_ms(1499);
  EXPECT_TRUE(did.empty());
  ui.advance_ms(1);
  ui.advance_ms(2500);
  ui.advance_ms(2000);
  // Ticks at 2, 4 and 6 seconds.
  EXPECT_EQ(did, (std::vector<std::string>{"send:once", "echo:tick", "echo:tick", "echo:tick"}));
  did.clear();
  ASSERT_EQ(load("x = 1"), 0);
  ui.advance_ms(10000);
  EXPECT_TRUE(did.empty());
}

TEST_F(script_engine, scripts_reach_nothing_beyond_their_own_functions) {
  ASSERT_EQ(load(R"lua(
    local gone = {}
    for _, name in ipairs({ "os", "io", "require", "load", "loadfile", "dofile", "debug",
                            "package", "collectgarbage", "coroutine", "warn" }) do
      if _G[name] ~= nil then gone[#gone + 1] = name end
    end
    if string.dump ~= nil then gone[#gone + 1] = "string.dump" end
    echo("present: " .. table.concat(gone, ","))
    echo(string.upper("ok"), math.floor(2.5), utf8.char(233), table.concat({1, 2}, "+"))
  )lua"), 0);
  EXPECT_EQ(did, (std::vector<std::string>{"echo:present: ", "echo:OK 2 \xC3\xA9 1+2"}));
  // Precompiled chunks are refused too: only text loads.
  EXPECT_EQ(load(std::string("\x1bLua\x54", 5)), 1);
}

TEST_F(script_engine, a_runaway_trigger_is_stopped_once_and_the_others_go_on) {
  ASSERT_EQ(load(R"lua(trigger{ match = "loop", action = function()
  while true do pcall(function() while true do end end) end
end }
trigger{ match = "loop", send = "still here" })lua"), 0);
  engine.on_line("loop");
  engine.on_line("loop again");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "Script stopped: scripts/test.lua:2 ran too long.");
  EXPECT_EQ(did, (std::vector<std::string>{"send:still here", "send:still here"}));
  EXPECT_FALSE(engine.triggers()[0].enabled);
}

TEST_F(script_engine, errors_name_file_and_line_and_are_told_once_each) {
  EXPECT_EQ(load({{"scripts/bad.lua", "trigger{ match = 'x', action = function(m) nothing.here = 1 end }\nlocal = oops"},
                  {"scripts/good.lua", "trigger{ match = 'y', send = 'fine' }\ntrigger{ match = '(', regex = true }"}}),
            2);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].rfind("Script error: scripts/bad.lua:2:", 0), 0u) << reported[0];
  EXPECT_EQ(reported[1].rfind("Script error: scripts/good.lua:2: the pattern ( does not work", 0), 0u)
      << reported[1];
  ASSERT_EQ(load("trigger{ match = 'x', action = function(m) nothing.here = 1 end }\ntrigger{ match = 'x', send = 'after' }"), 0);
  for (int i = 0; i < 3; ++i) engine.on_line("x");
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[2].rfind("Script error: scripts/test.lua:1: attempt to index", 0), 0u) << reported[2];
  ASSERT_EQ(engine.errors().size(), 1u);
  EXPECT_EQ(engine.errors()[0].count, 3);
  EXPECT_EQ(std::count(did.begin(), did.end(), "send:after"), 3);
}

TEST_F(script_engine, memory_and_lua_patterns_have_limits_too) {
  ASSERT_EQ(load(R"lua(
    trigger{ match = "grow", action = function() local s = "x" while true do s = s .. s end end }
    trigger{ match = "match", action = function(m) echo(m.line:find(("x*"):rep(8) .. "y")) end }
    trigger{ match = "fine", action = function(m)
      echo(m.line:match("(%w+) is (%w+)"), m.line:find("is", 1, true), (m.line:gsub("%s", "_")))
      for w in m.line:gmatch("%a+") do echo(w) end
      echo(("key=val, a=b"):gsub("(%w+)=(%w+)", "%2=%1"), ("x"):rep(3):find("()x$"))
    end }
  )lua"), 0);
  engine.on_line("grow");
  engine.on_line("match " + std::string(300, 'x'));
  engine.on_line("this is fine");
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_NE(reported[0].find("not enough memory"), std::string::npos) << reported[0];
  EXPECT_NE(reported[1].find("the pattern takes too long"), std::string::npos) << reported[1];
  // The counted matcher answers as Lua's own does.
  EXPECT_EQ(did, (std::vector<std::string>{"echo:this 3 this_is_fine", "echo:this", "echo:is",
                                           "echo:fine", "echo:val=key, b=a 3 3 3"}));
}

TEST_F(script_engine, vars_come_back_and_are_handed_over_when_they_change) {
  ASSERT_EQ(load({{"scripts/test.lua", "alias{ match = 'win', action = function() vars.wins = vars.wins + 1 vars.last = { 'a', 'b' } end }"}},
                 nlohmann::json{{"wins", 4}, {"name", "Mira"}}),
            0);
  ui.advance_ms(ScriptEngine::VARS_SAVE_DELAY_MS);
  EXPECT_TRUE(saved.empty()) << "nothing changed";
  ASSERT_TRUE(engine.on_typed_line("win"));
  ui.advance_ms(ScriptEngine::VARS_SAVE_DELAY_MS);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (nlohmann::json{{"wins", 5}, {"name", "Mira"}, {"last", {"a", "b"}}}));
  engine.save_vars_now();
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(script_engine, definitions_outside_the_load_are_refused_plainly) {
  ASSERT_EQ(load("alias{ match = 'later', action = function() trigger{ match = 'x' } end }"), 0);
  ASSERT_TRUE(engine.on_typed_line("later"));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("trigger{} only works while the scripts load"), std::string::npos);
  EXPECT_FALSE(engine.has_triggers());
}

}  // namespace
}  // namespace quorinth
