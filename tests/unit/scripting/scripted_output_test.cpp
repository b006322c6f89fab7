// The player's triggers on the road of a server line: dispatch hands the kept lines to the
// script engine, the output pipeline shows and speaks what the verdicts leave, and the session
// log still gets every line as it came.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/net/line_dispatch.h"
#include "core/output/output_pipeline.h"
#include "core/scripting/script_engine.h"
#include "fake_interface_thread.h"
#include "fake_output_view.h"

namespace quorinth {
namespace {

using testing::FakeInterfaceThread;
using testing::FakeOutputView;

class RecordingSpeech final : public OutputSpeech {
 public:
  bool speech_available() override { return true; }
  bool _fast_reader_enabled() const override { return fast; }
  void _speak_output_speech_chunks(const std::vector<SpeechChunk>& chunks) override {
    for (const auto& c : chunks) spoken.push_back(c);
  }
  bool fast = false;
  std::vector<SpeechChunk> spoken;
};

class scripted_output : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline.set_speech(&speech);
    pipeline.attach_view(&view);
    DispatchHooks h;
    h.update_output = [this](std::string text) { pipeline.update_output(text); };
    h.script_lines = [this](const std::vector<std::string>& lines) { return engine.on_lines(lines); };
    h.update_output_lines = [this](const std::vector<std::string>& lines,
                                   const std::vector<LineVerdict>& verdicts) {
      pipeline.update_output(lines, verdicts);
    };
    h.after_script_lines = [this] { engine.after_output(); };
    h.log_lines = [this](std::vector<std::string> lines) {
      logged.insert(logged.end(), lines.begin(), lines.end());
    };
    dispatcher = std::make_unique<MessageDispatcher>(std::move(h));
  }

  void load(const std::string& text) {
    ASSERT_EQ(engine.load({{"scripts/test.lua", text}}, nlohmann::json::object()), 0);
  }

  void receive(std::vector<std::string> lines) {
    dispatcher->handle_message(std::move(lines));
    ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
  }

  std::vector<std::string> spoken_lines() const {
    std::vector<std::string> out;
    for (const auto& c : speech.spoken) out.insert(out.end(), c.lines.begin(), c.lines.end());
    return out;
  }

  ClientState state;
  FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  FakeOutputView view;
  RecordingSpeech speech;
  OutputPipeline pipeline{state, ui, closing, {}};
  std::vector<std::string> echoed;
  ScriptEngine engine{ScriptEngine::Config{},
                      ScriptEngine::Host{
                          .echo = [this](const std::string& t) {
                            // As an announcement does: shown and spoken after what is pending.
                            pipeline.queue_announcement(t, SpeechChunk{false, {t}, false});
                            echoed.push_back(t);
                          },
                      }};
  std::unique_ptr<MessageDispatcher> dispatcher;
  std::vector<std::string> logged;
};

TEST_F(scripted_output, gag_silent_show_and_speak_each_change_only_their_part) {
  load(R"lua(
    trigger{ match = "spam", gag = true }
    trigger{ match = "quiet", silent = true }
    trigger{ match = [[^(\w+) waves]], regex = true, show = "[%1 waved]" }
    trigger{ match = "long", speak = "short" }
    trigger{ match = "hidden but said", gag = true, speak = "said instead" }
  )lua");
  receive({"one\n", "spam line\n", "quiet line\n", "Mira waves happily\n", "a long line\n",
           "hidden but said\n", "\x1b[1mlast\x1b[0m\n"});
  // The pane shows what the verdicts leave, colours of untouched lines included.
  EXPECT_EQ(view.text.find("spam"), std::string::npos);
  EXPECT_NE(view.text.find("quiet line\n[Mira waved]\na long line\n"), std::string::npos);
  EXPECT_EQ(view.text.find("hidden"), std::string::npos);
  EXPECT_EQ(spoken_lines(), (std::vector<std::string>{"one", "[Mira waved]", "short",
                                                      "said instead", "last"}));
  // The log keeps what the server sent, gagged lines too.
  EXPECT_EQ(logged.size(), 7u);
  EXPECT_EQ(logged[1], "spam line\n");
}

TEST_F(scripted_output, the_speech_gag_and_do_not_disturb_silence_replacements_too) {
  load(R"lua(trigger{ match = "long", speak = "short" })lua");
  state.speech_status = true;
  receive({"a long line\n"});
  state.speech_status = false;
  state.dnd_mode = true;
  receive({"another long line\n"});
  EXPECT_TRUE(spoken_lines().empty());
  EXPECT_EQ(view.text, "a long line\nanother long line\n");
  state.dnd_mode = false;
  speech.fast = true;
  receive({"long again\n", "plain\n"});
  ASSERT_EQ(speech.spoken.size(), 1u);
  EXPECT_TRUE(speech.spoken[0].fast) << "fast-reader mode follows the chunk as ever";
  EXPECT_EQ(speech.spoken[0].lines, (std::vector<std::string>{"short", "plain"}));
}

TEST_F(scripted_output, an_interrupting_line_starts_its_own_speech_and_drops_what_came_before) {
  load(R"lua(trigger{ match = "ALERT", interrupt = true })lua");
  receive({"before\n", "ALERT now\n", "after\n"});
  ASSERT_EQ(speech.spoken.size(), 1u);
  EXPECT_TRUE(speech.spoken[0].interrupt);
  EXPECT_EQ(speech.spoken[0].lines, (std::vector<std::string>{"ALERT now", "after"}));
  EXPECT_EQ(view.text, "before\nALERT now\nafter\n");
}

TEST_F(scripted_output, a_triggers_echo_follows_the_line_that_set_it_off) {
  load(R"lua(trigger{ match = "bell", action = function() echo("ding") end })lua");
  receive({"the bell rings\n", "then silence\n"});
  EXPECT_EQ(view.text, "the bell rings\nthen silence\nding\n");
  EXPECT_EQ(spoken_lines(), (std::vector<std::string>{"the bell rings", "then silence", "ding"}));
}

TEST_F(scripted_output, without_a_matching_trigger_the_portion_takes_the_usual_road) {
  load(R"lua(trigger{ match = "never", gag = true })lua");
  receive({"a | GAGVOICE\n", "b\n"});
  EXPECT_EQ(view.text, "a\nb\n");
  EXPECT_EQ(spoken_lines(), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace quorinth
