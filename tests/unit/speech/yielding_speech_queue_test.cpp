#include "core/speech/yielding_speech_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorinth {
namespace {

constexpr double kQuiet = YieldingSpeechQueue::QUIET_SECONDS;

// Plays a speech service that says every line it is given to the end, numbering them from 1:
// answers the lines in the order the service was given them.
class Service {
 public:
  explicit Service(YieldingSpeechQueue& queue) : queue_(queue) {}

  // Takes the next line if one may go at `now`; answers it, or nothing.
  std::optional<std::string> give(double now) {
    auto text = queue_.take_next(now);
    if (!text) return std::nullopt;
    queue_.sent(++id_, now);
    given_.push_back(*text);
    return text;
  }
  std::size_t id() const { return id_; }
  // Ends every line in turn until none may go at `now`.
  void finish_all(double now) {
    while (queue_.line_out() || give(now)) {
      if (!queue_.line_out()) continue;
      queue_.began(id_, now);
      queue_.ended(id_);
    }
  }
  const std::vector<std::string>& given() const { return given_; }

 private:
  YieldingSpeechQueue& queue_;
  std::size_t id_ = 0;
  std::vector<std::string> given_;
};

TEST(yielding_speech_queue, a_line_the_reader_cut_is_said_again_whole_before_the_rest) {
  // Cut while being said, or while still waiting behind the reader's speech: the same.
  for (const bool begun : {true, false}) {
    YieldingSpeechQueue queue;
    Service service(queue);
    for (const char* line : {"room", "exits", "people"}) queue.add(line);
    ASSERT_EQ(service.give(0.0), "room");
    EXPECT_EQ(service.give(0.0), std::nullopt) << "one line at a time";
    if (begun) queue.began(service.id(), 0.1);
    queue.cut(service.id(), 0.2);
    // No key was typed: it goes back at once, and the service keeps it behind the reader.
    EXPECT_EQ(queue.next_check(), std::nullopt);
    service.finish_all(0.2);
    EXPECT_EQ(service.given(), (std::vector<std::string>{"room", "room", "exits", "people"}))
        << begun;
  }
}

TEST(yielding_speech_queue, while_the_player_types_a_cut_line_waits_for_the_keys_to_pause) {
  YieldingSpeechQueue queue;
  Service service(queue);
  queue.add("a long line");
  queue.add("the next");
  queue.player_typed(10.0);
  ASSERT_EQ(service.give(10.0), "a long line");
  queue.began(service.id(), 10.0);
  // The echo of the key cuts it; another key comes while it waits.
  queue.cut(service.id(), 10.05);
  EXPECT_EQ(queue.next_check(), 10.0 + kQuiet);
  EXPECT_EQ(service.give(10.2), std::nullopt);
  queue.player_typed(10.3);
  EXPECT_EQ(queue.next_check(), 10.3 + kQuiet);
  EXPECT_EQ(service.give(10.3 + kQuiet - 0.01), std::nullopt);
  EXPECT_EQ(service.give(10.3 + kQuiet), "a long line");
  // Keys after it went out hold nothing until the next cut.
  queue.player_typed(10.9);
  queue.ended(service.id());
  EXPECT_EQ(service.give(10.9), "the next");
}

TEST(yielding_speech_queue, keys_alone_hold_nothing_and_old_keys_do_not_hold_a_cut_line) {
  YieldingSpeechQueue queue;
  Service service(queue);
  queue.player_typed(5.0);
  queue.add("said while typing");
  ASSERT_EQ(service.give(5.1), "said while typing");
  queue.cut(service.id(), 5.0 + kQuiet + 0.01);
  EXPECT_EQ(service.give(5.0 + kQuiet + 0.01), "said while typing");
}

TEST(yielding_speech_queue, a_sent_line_ends_the_typing_so_its_answer_follows_the_echo_at_once) {
  YieldingSpeechQueue queue;
  Service service(queue);
  queue.player_typed(1.0);
  queue.add("old line");
  ASSERT_EQ(service.give(1.0), "old line");
  queue.cut(service.id(), 1.02);
  queue.player_typed(1.1);  // Enter
  queue.player_sent_line();
  queue.add("the answer");
  // The old line is not dropped, and nothing waits for the keys to pause.
  EXPECT_EQ(service.give(1.11), "old line");
  queue.began(service.id(), 1.11);
  queue.cut(service.id(), 1.14);  // the echo of Enter
  EXPECT_EQ(service.give(1.14), "old line");
  service.finish_all(1.2);
  EXPECT_EQ(service.given(),
            (std::vector<std::string>{"old line", "old line", "old line", "the answer"}));
}

TEST(yielding_speech_queue, clear_forgets_everything_and_a_late_report_brings_nothing_back) {
  YieldingSpeechQueue queue;
  Service service(queue);
  queue.player_typed(0.0);
  queue.add("one");
  queue.add("two");
  ASSERT_EQ(service.give(0.0), "one");
  const std::size_t cleared = service.id();
  queue.clear();
  queue.cut(cleared, 0.1);
  queue.ended(cleared);
  EXPECT_FALSE(queue.line_out());
  EXPECT_EQ(queue.waiting(), 0u);
  EXPECT_EQ(queue.next_check(), std::nullopt);
  queue.add("after the stop");
  EXPECT_EQ(service.give(0.1), "after the stop");
}

TEST(yielding_speech_queue, reports_about_other_lines_change_nothing) {
  YieldingSpeechQueue queue;
  Service service(queue);
  queue.add("mine");
  queue.add("later");
  ASSERT_EQ(service.give(0.0), "mine");
  const std::size_t other = service.id() + 7;
  queue.began(other, 0.0);
  queue.ended(other);
  queue.cut(other, 0.0);
  EXPECT_TRUE(queue.line_out());
  EXPECT_EQ(queue.waiting(), 1u);
}

TEST(yielding_speech_queue, a_report_that_never_comes_is_given_up_on) {
  YieldingSpeechQueue queue;
  Service service(queue);
  const std::string text(100, 'x');
  queue.add(text);
  queue.add("next");
  ASSERT_EQ(service.give(0.0), text);
  // Waiting behind the reader's speech it may take minutes to begin.
  EXPECT_EQ(queue.next_check(), YieldingSpeechQueue::TURN_WAIT_SECONDS);
  queue.expire(YieldingSpeechQueue::TURN_WAIT_SECONDS - 1.0);
  EXPECT_TRUE(queue.line_out());
  queue.began(service.id(), 50.0);
  const double give_up = 50.0 + YieldingSpeechQueue::REPORT_WAIT_SECONDS +
                         YieldingSpeechQueue::REPORT_WAIT_PER_BYTE * 100;
  EXPECT_EQ(queue.next_check(), give_up);
  queue.expire(give_up - 0.5);
  EXPECT_TRUE(queue.line_out());
  queue.expire(give_up);
  EXPECT_EQ(service.give(give_up), "next");
}

TEST(yielding_speech_queue, past_its_limit_the_oldest_waiting_line_goes) {
  YieldingSpeechQueue queue;
  Service service(queue);
  for (std::size_t i = 0; i < YieldingSpeechQueue::MAX_WAITING; ++i) {
    ASSERT_TRUE(queue.add("line " + std::to_string(i)));
  }
  EXPECT_FALSE(queue.add("one more"));
  EXPECT_EQ(queue.waiting(), YieldingSpeechQueue::MAX_WAITING);
  EXPECT_EQ(service.give(0.0), "line 1");
}

}  // namespace
}  // namespace quorinth
