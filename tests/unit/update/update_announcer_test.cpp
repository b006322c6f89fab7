#include "core/update/update_announcer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_interface_thread.h"
#include "manual_clock.h"

namespace quorinth::testing {
namespace {

TEST(update_announcement_text, is_trimmed_given_a_sentence_end_and_a_line_break) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Downloaded 5 megabytes", "Downloaded 5 megabytes.\n"},
      {"  Starting update.  ", "Starting update.\n"},
      {"Really?", "Really?\n"},
      {"ERROR: Update canceled! Multiple instances running.", "ERROR: Update canceled! Multiple instances running.\n"},
      {"Go!", "Go!\n"},
      {"   ", "\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UpdateAnnouncer::normalise(in), out) << in;
}

class update_announcer : public ::testing::Test {
 protected:
  // The announcer's clock follows the fake event loop's time.
  void advance_ms(int ms) {
    for (int i = 0; i < ms; ++i) {
      clock_.advance(0.001);
      ui_.advance_ms(1);
    }
  }

  FakeInterfaceThread ui_;
  ManualClock clock_;
  std::vector<std::pair<std::string, int>> spoken_;
  UpdateAnnouncer announcer_{ui_, clock_, [this](const std::string& text, int update) {
                               spoken_.emplace_back(text, update);
                             }};
};

TEST_F(update_announcer, speaks_in_order_at_most_one_message_per_gap) {
  announcer_.announce("one", 1);
  announcer_.announce("two", 0);
  announcer_.announce("three", 1);
  ui_.run_all_posted();
  advance_ms(1);
  ASSERT_EQ(spoken_.size(), 1u);
  EXPECT_EQ(spoken_[0], std::make_pair(std::string("one.\n"), 1));
  // The next pumps fall inside the 220 ms gap: the 1 ms pumps of the later messages say nothing.
  advance_ms(200);
  EXPECT_EQ(spoken_.size(), 1u);
  // The repeating pump (every 250 ms) speaks the next once the gap has passed.
  advance_ms(60);
  ASSERT_EQ(spoken_.size(), 2u);
  EXPECT_EQ(spoken_[1], std::make_pair(std::string("two.\n"), 0));
  advance_ms(250);
  ASSERT_EQ(spoken_.size(), 3u);
  EXPECT_EQ(spoken_[2].first, "three.\n");
  EXPECT_FALSE(announcer_.timer_running());
  advance_ms(1000);
  EXPECT_EQ(spoken_.size(), 3u);
}

TEST_F(update_announcer, what_any_thread_hands_over_is_spoken_in_the_order_it_was_said) {
  // The toolkit runs work from other threads before the timer that carries work from its own.
  ui_.use_toolkit_roads(true);
  announcer_.announce("Starting update.", 1);
  std::thread worker([this] {
    announcer_.announce("Update: downloading.", 0);
    announcer_.post([this] { announcer_.queue({"Update process error: x.\n", 0}); });
  });
  worker.join();
  announcer_.announce("after", 1);
  for (int turn = 0; turn < 200 && spoken_.size() < 4; ++turn) {
    ui_.run_all_posted();
    advance_ms(10);
  }
  std::vector<std::string> texts;
  for (const auto& s : spoken_) texts.push_back(s.first);
  EXPECT_EQ(texts, (std::vector<std::string>{"Starting update.\n", "Update: downloading.\n",
                                             "Update process error: x.\n", "after.\n"}));
}

TEST_F(update_announcer, drops_waiting_percentages_but_nothing_else) {
  announcer_.queue_all({{"Download size 20 megabytes.\n", 1},
                        {"Download 10 percent.\n", 1},
                        {"Downloaded 5 megabytes.\n", 1},
                        {" download 20 PERCENT.\n", 1},
                        {"Update: downloading.\n", 0}});
  advance_ms(1);  // the first is spoken at once
  announcer_.remove_download_percent();
  advance_ms(2000);
  std::vector<std::string> texts;
  for (const auto& s : spoken_) texts.push_back(s.first);
  EXPECT_EQ(texts, (std::vector<std::string>{"Download size 20 megabytes.\n",
                                             "Downloaded 5 megabytes.\n",
                                             "Update: downloading.\n"}));
}

TEST_F(update_announcer, drain_wait_runs_its_follow_up_after_the_gap_or_the_deadline) {
  announcer_.queue_all({{"a.\n", 0}, {"b.\n", 0}, {"c.\n", 0}});
  bool done = false;
  announcer_.wait_for_drain(10.0, 220, [&] { done = true; });
  advance_ms(600);
  EXPECT_FALSE(done);
  advance_ms(600);
  EXPECT_TRUE(done);
  EXPECT_EQ(spoken_.size(), 3u);

  // A queue that cannot drain in time: the follow-up runs at the deadline anyway.
  spoken_.clear();
  done = false;
  std::vector<UpdateAnnouncer::Message> many;
  for (int i = 0; i < 40; ++i) many.push_back({std::to_string(i) + ".\n", 0});
  announcer_.queue_all(std::move(many));
  announcer_.wait_for_drain(1.0, 220, [&] { done = true; });
  advance_ms(1300);
  EXPECT_TRUE(done);
  EXPECT_LT(spoken_.size(), 40u);
}

TEST_F(update_announcer, a_failing_speech_call_does_not_stop_the_queue) {
  int calls = 0;
  UpdateAnnouncer failing(ui_, clock_, [&](const std::string&, int) {
    ++calls;
    throw std::runtime_error("no speech");
  });
  failing.queue_all({{"a.\n", 0}, {"b.\n", 0}});
  advance_ms(600);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace quorinth::testing
