#include "core/speech/speech_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "error_log_capture.h"
#include "fake_interface_thread.h"
#include "fake_output_view.h"
#include "manual_clock.h"
#include "recording_speech_backend.h"

namespace quorinth {
namespace {

using testing::ErrorLogCapture;
using testing::FakeInterfaceThread;
using testing::FakeOutputView;
using testing::ManualClock;
using testing::RecordingSpeechBackend;
using Said = RecordingSpeechBackend::Said;

constexpr const char* kLinux = "other_Linux_x86_64";

class speech_router : public ::testing::Test {
 protected:
  void SetUp() override { pipeline.attach_view(&view); }

  SpeechRouter& router(const std::string& kind = kLinux) {
    SpeechRouter::Config config;
    config.platform_kind = kind;
    config.make_backend = [this]() -> std::shared_ptr<SpeechBackend> {
      ++creations;
      if (creation_error) throw std::runtime_error(creation_error);
      return have_backend ? backend : nullptr;
    };
    config.copy_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
    router_ =
        std::make_unique<SpeechRouter>(std::move(config), state, pipeline, ui, clock, closing);
    return *router_;
  }

  void flush() { ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS); }

  ErrorLogCapture errors;
  ClientState state;
  FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  FakeOutputView view;
  ManualClock clock;
  OutputPipeline pipeline{state, ui, closing, {}};
  std::shared_ptr<RecordingSpeechBackend> backend = std::make_shared<RecordingSpeechBackend>();
  bool have_backend = true;
  const char* creation_error = nullptr;
  int creations = 0;
  std::vector<std::string> clipboard;
  std::unique_ptr<SpeechRouter> router_;
};

TEST_F(speech_router, server_lines_are_spoken_in_order_once_they_are_on_screen) {
  router();
  std::vector<std::string> pane_when_spoken;
  backend->on_speak = [&](const std::string&) { pane_when_spoken.push_back(view.text); };
  pipeline.update_output("\x1b[1mfirst\x1b[0m\n  second  \n");
  pipeline.update_output("third | GAGVOICE\nfourth\n");
  EXPECT_TRUE(backend->said().empty());
  flush();
  EXPECT_EQ(backend->said(),
            (std::vector<Said>{{"first", false}, {"second", false}, {"fourth", false}}));
  for (const auto& pane : pane_when_spoken) EXPECT_EQ(pane, "first\n  second  \nthird\nfourth\n");
}

TEST_F(speech_router, announcements_keep_their_place_behind_pending_output) {
  router();
  pipeline.update_output("server one\n");
  router_->announce_to_screen_reader("Shown and spoken.");
  pipeline.update_output("server two\n");
  EXPECT_TRUE(backend->said().empty());
  flush();
  EXPECT_EQ(view.text, "server one\nShown and spoken.\nserver two\n");
  EXPECT_EQ(backend->texts(),
            (std::vector<std::string>{"server one", "Shown and spoken.", "server two"}));

  // Spoken only: the pending output goes first, on screen and aloud.
  pipeline.update_output("server three\n");
  router_->announce_to_screen_reader("Spoken only.", 0);
  EXPECT_EQ(view.text, "server one\nShown and spoken.\nserver two\nserver three\n");
  EXPECT_EQ(backend->texts().back(), "Spoken only.");
  EXPECT_EQ(backend->texts().at(3), "server three");

  // Blank or gagged: shown, never spoken.
  router_->announce_to_screen_reader("   \nsecret_GAGALL");
  flush();
  EXPECT_EQ(backend->said().size(), 5u);
  EXPECT_NE(view.text.find("secret_GAGALL\n"), std::string::npos);
}

TEST_F(speech_router, the_speech_gag_silences_only_server_output_and_do_not_disturb_everything) {
  router();
  state.speech_status = true;
  pipeline.update_output("server line\n");
  router_->announce_to_screen_reader("Speech gag on.");
  flush();
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"Speech gag on."}));

  state.speech_status = false;
  state.dnd_mode = true;
  pipeline.update_output("another line\n");
  router_->announce_to_screen_reader("Not heard.");
  router_->announce_to_screen_reader("Not heard either.", 0);
  flush();
  EXPECT_EQ(backend->said().size(), 1u);
  EXPECT_EQ(view.text, "server line\nSpeech gag on.\nanother line\nNot heard.\n");
}

TEST_F(speech_router, fast_reader_chunks_next_to_each_other_become_one_utterance) {
  router();
  state.settings["fast_reader"] = true;
  pipeline.update_output("a\nb\n");
  pipeline.update_output("c\n");
  state.settings["fast_reader"] = false;
  pipeline.update_output("d\n");
  state.settings["fast_reader"] = true;
  pipeline.update_output("e\n");
  flush();
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"a\nb\nc", "d", "e"}));

  // Only the exact boolean counts as on.
  state.settings["fast_reader"] = 1;
  pipeline.update_output("f\ng\n");
  flush();
  EXPECT_EQ(backend->texts().size(), 5u);
}

TEST_F(speech_router, an_interruption_stops_the_reader_and_drops_speech_waiting_for_the_flush) {
  router();
  pipeline.update_output("waiting\n");
  router_->interrupt_speech();
  EXPECT_EQ(backend->stops(), 1);
  flush();
  EXPECT_EQ(view.text, "waiting\n");
  EXPECT_TRUE(backend->said().empty());
  pipeline.update_output("after\n");
  flush();
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"after"}));
}

TEST_F(speech_router, a_reader_that_cannot_be_made_is_tried_again_no_sooner_than_two_seconds) {
  creation_error = "speech service unreachable";
  router();
  for (int i = 0; i < 5; ++i) pipeline.update_output("line\n");
  flush();
  EXPECT_EQ(creations, 1);
  clock.advance(1.9);
  pipeline.update_output("line\n");
  EXPECT_EQ(creations, 1);
  clock.advance(0.2);
  pipeline.update_output("line\n");
  EXPECT_EQ(creations, 2);
  // Failures in a row are filed once.
  EXPECT_EQ(errors.count("Screen reader init failed: speech service unreachable"), 1u);
  EXPECT_EQ(errors.count("_init_screen_reader"), 1u);

  creation_error = nullptr;
  clock.advance(2.0);
  pipeline.update_output("heard\n");
  flush();
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"heard"}));
  EXPECT_EQ(view.text.size(), 7 * std::string("line\n").size() + std::string("heard\n").size());
}

TEST_F(speech_router, without_a_reader_on_this_platform_output_is_shown_silently) {
  have_backend = false;
  router();
  pipeline.update_output("quiet\n");
  router_->announce_to_screen_reader("Also quiet.", 0);
  router_->interrupt_speech();
  flush();
  EXPECT_EQ(view.text, "quiet\n");
  EXPECT_TRUE(errors.text().empty());
}

TEST_F(speech_router, output_history_keys_speak_then_copy_on_a_quick_second_press) {
  router();
  pipeline.update_output("older\nnewest\r\n");
  flush();
  const std::size_t spoken_before = backend->said().size();

  router_->announce_output_history(3);
  flush();
  EXPECT_NE(view.text.find("Not enough items in output history.\n"), std::string::npos);
  router_->announce_output_history(3);  // not a double press after a miss
  flush();
  router_->announce_output_history(1);
  clock.advance(0.4);
  router_->announce_output_history(1);
  clock.advance(0.3);
  router_->announce_output_history(1);
  clock.advance(0.5);
  router_->announce_output_history(1);
  router_->announce_output_history(2);

  const auto texts = backend->texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + spoken_before, texts.end()),
            (std::vector<std::string>{
                "Not enough items in output history.", "Not enough items in output history.",
                "newest", "Copied output history item to clipboard.",
                "Copied output history item to clipboard.", "newest", "older"}));
  EXPECT_EQ(clipboard, (std::vector<std::string>{"newest", "newest"}));
}

TEST_F(speech_router, on_mac_a_focused_output_pane_is_left_to_the_screen_reader) {
  for (const std::string kind : {"mac_apple_silicon", kLinux}) {
    SCOPED_TRACE(kind);
    backend = std::make_shared<RecordingSpeechBackend>();
    router(kind);
    view.focused = true;
    router_->use_reader("server text");
    router_->use_reader("Input");
    router_->use_reader("Output");
    const auto expected = kind == kLinux
                              ? std::vector<std::string>{"server text", "Input", "Output"}
                              : std::vector<std::string>{"Input", "Output"};
    EXPECT_EQ(backend->texts(), expected);
  }
}

TEST_F(speech_router, on_windows_a_flood_of_lines_reaches_the_reader_in_order_in_bounded_groups) {
  std::mutex groups_mutex;
  std::vector<std::uint64_t> group_sizes;
  SpeechRouter::Config config;
  config.platform_kind = "windows";
  config.make_backend = [this] { return backend; };
  config.worker.on_group_taken = [&](std::uint64_t first, std::uint64_t last) {
    std::lock_guard lock(groups_mutex);
    group_sizes.push_back(last - first + 1);
  };
  SpeechRouter windows(std::move(config), state, pipeline, ui, clock, closing);

  std::string flood;
  for (int i = 1; i <= 250; ++i) flood += "line " + std::to_string(i) + "\n";
  pipeline.update_output(flood);
  flush();
  ASSERT_TRUE(backend->wait_for_count(250));
  const auto said = backend->said();
  ASSERT_EQ(said.size(), 250u);
  for (int i = 1; i <= 250; ++i) EXPECT_EQ(said[i - 1], (Said{"line " + std::to_string(i), false}));
  {
    std::lock_guard lock(groups_mutex);
    std::uint64_t total = 0;
    for (auto size : group_sizes) {
      EXPECT_LE(size, SpeechWorker::MAX_GROUP_SIZE);
      total += size;
    }
    EXPECT_EQ(total, 250u);
  }

  state.settings["fast_reader"] = true;
  pipeline.update_output(flood);
  flush();
  ASSERT_TRUE(backend->wait_for_count(251));
  std::string joined = flood;
  joined.pop_back();
  EXPECT_EQ(backend->said().back(), (Said{joined, false}));
}

}  // namespace
}  // namespace quorinth

namespace quorinth {
namespace {

// A player's trigger asked for a line to cut in: whatever was said before it stops, and what
// the same flush held before it is dropped, not queued behind.
TEST_F(speech_router, a_chunk_that_cuts_in_stops_the_speech_before_it) {
  router();
  router_->_speak_output_speech_chunks({SpeechChunk{false, {"earlier"}, false}});
  const auto stops_before = backend->stops();
  router_->_speak_output_speech_chunks({SpeechChunk{false, {"old one", "old two"}, false},
                                        SpeechChunk{false, {"ALERT", "after"}, true}});
  EXPECT_EQ(backend->stops(), stops_before + 1);
  EXPECT_EQ(backend->said(),
            (std::vector<Said>{{"earlier", false}, {"ALERT", false}, {"after", false}}));
}

}  // namespace
}  // namespace quorinth
