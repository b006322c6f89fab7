/*
 * Drives NetworkMessageQueue with a fake interface thread that holds posted calls until a test
 * runs them, so that single drain turns can be looked at. A read goes in together with its
 * handler, the first waiting read posts a drain, and a drain hands the lines to those handlers in
 * order. The later tests put a real thread into wait_for_room and check what lets it go on:
 * drains, a smaller shown backlog, a nested drain, being left behind, or closing.
 */
#include "core/output/network_message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/logs/profiler.h"
#include "error_log_capture.h"
#include "fake_interface_thread.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::ErrorLogCapture;
using testing::FakeInterfaceThread;

class network_message_queue : public ::testing::Test {
 protected:
  // The handler runs inside a drain, not inside queue_network_messages. Since the tests drain on
  // their own thread, `handled` needs no lock even when another thread queues.
  NetworkMessageQueue::Handler recorder() {
    return [this](const std::vector<std::string>& lines) {
      handled.insert(handled.end(), lines.begin(), lines.end());
    };
  }

  ErrorLogCapture errors;
  FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  NetworkMessageQueue queue{ui, closing};
  std::vector<std::string> handled;
};

TEST_F(network_message_queue, two_hundred_fifty_reads_drain_in_three_turns_in_order) {
  for (int i = 0; i < 250; ++i) {
    ASSERT_TRUE(queue.queue_network_messages(recorder(), {std::to_string(i)}));
  }
  // The receiving thread asked for one drain only, however many reads it queued.
  EXPECT_EQ(ui.posted_count(), 1u);

  std::vector<std::size_t> per_turn;
  // A turn handles at most 100 reads and posts the next turn while some remain, so 250 reads give
  // 100, 100 and 50 and the loop ends by itself.
  while (ui.pending_posts() > 0) {
    const std::size_t before = handled.size();
    ui.run_posted_once();
    per_turn.push_back(handled.size() - before);
  }
  EXPECT_EQ(per_turn, (std::vector<std::size_t>{100, 100, 50}));
  ASSERT_EQ(handled.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(handled[i], std::to_string(i));
}

TEST_F(network_message_queue, the_drain_timer_runs_only_while_reads_wait) {
  std::vector<bool> switches;
  queue.set_drain_timer([&](bool running) { switches.push_back(running); });
  EXPECT_TRUE(switches.empty()) << "an idle queue starts no timer";

  // A burst of reads: one hand-over, which starts the timer before it drains.
  for (int i = 0; i < 150; ++i) queue.queue_network_messages(recorder(), {std::to_string(i)});
  EXPECT_EQ(ui.posted_count(), 1u);
  EXPECT_TRUE(switches.empty()) << "only the interface thread may touch the timer";
  ui.run_posted_once();
  // The turn took 100 of the 150 reads, so 50 still wait and the timer has to stay on.
  EXPECT_EQ(switches, (std::vector<bool>{true}));
  EXPECT_TRUE(queue.drain_timer_running());

  // A timer turn that leaves the queue empty stops it; further empty turns change nothing.
  queue._drain_network_messages();
  EXPECT_EQ(handled.size(), 150u);
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));
  queue._drain_network_messages();
  ui.run_all_posted();
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));

  // The next read after silence starts it again, and its drain stops it.
  queue.queue_network_messages(recorder(), {"later"});
  ui.run_all_posted();
  EXPECT_EQ(switches, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(handled.back(), "later");
  EXPECT_FALSE(queue.drain_timer_running());
}

TEST_F(network_message_queue, reads_queued_before_the_timer_exists_start_it) {
  queue.queue_network_messages(recorder(), {"early"});
  std::vector<bool> switches;
  // Installing the callback while a read waits calls it at once with true; otherwise nothing would
  // have told the timer about the earlier read.
  queue.set_drain_timer([&](bool running) { switches.push_back(running); });
  EXPECT_EQ(switches, (std::vector<bool>{true}));
  queue._drain_network_messages();
  EXPECT_EQ(handled, (std::vector<std::string>{"early"}));
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST_F(network_message_queue, a_nested_drain_leaves_the_timer_to_the_outer_one) {
  std::vector<bool> switches;
  queue.set_drain_timer([&](bool running) { switches.push_back(running); });
  std::vector<bool> during_inner;
  queue.queue_network_messages(
      [&](const std::vector<std::string>&) {
        // This inner call must not report false: the outer drain is still running and switches the
        // timer off itself when it ends.
        queue._drain_network_messages();
        during_inner = switches;
      },
      {"modal"});
  ui.run_posted_once();
  EXPECT_EQ(during_inner, (std::vector<bool>{true}));
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST_F(network_message_queue, each_drain_that_carried_reads_is_timed_with_how_many_it_handled) {
  testing::TempDir dir;
  profiler::reset();
  profiler::configure(true, dir.path() / "profiling.txt", 1e9);
  queue._drain_network_messages();  // the repeating timer with nothing to do
  for (int i = 0; i < 250; ++i) queue.queue_network_messages(recorder(), {std::to_string(i)});
  ui.run_all_posted();
  queue._drain_network_messages();
  const std::string table = profiler::format_snapshot();
  profiler::reset();
  // Three drains handled 250 reads between them. The empty drains before and after are not
  // counted, and the last real one carried the remaining 50.
  EXPECT_NE(table.find("\nui.drain_network_messages | 3 | 250 | "), std::string::npos) << table;
  EXPECT_NE(table.find("| reads=50\n"), std::string::npos) << table;
}

TEST_F(network_message_queue, a_failing_dispatch_is_logged_and_the_next_read_is_handled) {
  queue.queue_network_messages([](const auto&) { throw std::runtime_error("bad line"); }, {"x"});
  queue.queue_network_messages(recorder(), {"after"});
  ui.run_all_posted();
  EXPECT_EQ(handled, (std::vector<std::string>{"after"}));
  EXPECT_EQ(errors.count("Network message drain failed: bad line"), 1u);
  EXPECT_EQ(errors.count("_drain_network_messages"), 1u);
}

TEST_F(network_message_queue, a_drain_from_a_nested_event_loop_only_schedules_another) {
  // A dispatch that opens a modal dialog runs the event loop inside the drain.
  std::size_t handled_by_inner = 99;
  std::size_t handed_over_by_inner = 0;
  queue.queue_network_messages(
      [&](const std::vector<std::string>& lines) {
        handled.push_back(lines.front());
        queue._drain_network_messages();
        // Takes off the line this handler added itself, so 0 means that the inner drain handled
        // nothing.
        handled_by_inner = handled.size() - 1;
        handed_over_by_inner = ui.pending_posts();
      },
      {"first"});
  queue.queue_network_messages(recorder(), {"second"});
  queue.queue_network_messages(recorder(), {"third"});

  ui.run_posted_once();
  EXPECT_EQ(handled_by_inner, 0u);
  EXPECT_EQ(handed_over_by_inner, 1u);
  // The outer drain carried on after the dialog and took the other two reads in the same turn; the
  // drain posted by the inner call then finds nothing and repeats no line.
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second", "third"}));
  ui.run_all_posted();
  EXPECT_EQ(handled.size(), 3u);
}

TEST_F(network_message_queue, closing_refuses_new_reads_and_stops_a_handed_over_drain) {
  queue.queue_network_messages(recorder(), {"before"});
  closing = true;
  EXPECT_FALSE(queue.queue_network_messages(recorder(), {"after"}));
  // Neither the drain already posted nor a direct one may deliver the read that was accepted
  // before closing.
  ui.run_all_posted();
  queue._drain_network_messages();
  EXPECT_TRUE(handled.empty());
}

TEST_F(network_message_queue, reads_from_the_receiving_thread_arrive_whole_and_in_order) {
  constexpr int kReads = 2000;
  std::thread receiver([this] {
    for (int i = 0; i < kReads; ++i) {
      queue.queue_network_messages(recorder(), {std::to_string(i), "tail"});
    }
  });
  // Drains from the timer and from hand-overs interleave with the reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline turns a lost read into a failed assertion instead of an endless loop.
  while (handled.size() < 2 * kReads && std::chrono::steady_clock::now() < deadline) {
    queue._drain_network_messages();
    ui.run_posted_once();
    std::this_thread::yield();
  }
  // Joined before the assertions, since leaving the test with a joinable std::thread would end the
  // process.
  receiver.join();
  ASSERT_EQ(handled.size(), 2u * kReads);
  for (int i = 0; i < kReads; ++i) {
    ASSERT_EQ(handled[2 * i], std::to_string(i));
    ASSERT_EQ(handled[2 * i + 1], "tail");
  }
}

// Reads of 20 KiB: 250 of them hold about 5 MiB, past the bound; a drain's 100 leave about
// 3 MiB, still above the low mark; the next 100 leave about 1 MiB.
class bounded_read_ahead : public network_message_queue {
 protected:
  void fill(int reads) {
    for (int i = 0; i < reads; ++i) {
      ASSERT_TRUE(queue.queue_network_messages(recorder(), {std::string(20 * 1024, 'x')}));
    }
  }
  // A receiving thread that waits for room once.
  void start_reader(std::function<bool()> left_behind = {}) {
    // left_behind is captured by value because the thread outlives this call. The previous reader
    // must have been joined, as assigning to a joinable std::thread terminates the process.
    reader = std::thread([this, left_behind] {
      queue.wait_for_room(left_behind);
      reader_done = true;
    });
  }
  // Polls for up to ten seconds until a reader is blocked. Without this check a test could drain
  // before the reader had begun to wait and would prove nothing.
  bool reader_waiting() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.readers_waiting() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // A failed assertion can leave the reader blocked. closing is set before the wake-up so that the
  // woken reader finds a reason to leave, and the join can finish.
  void TearDown() override {
    if (reader.joinable()) {
      closing = true;
      queue.wake_waiting_readers();
      reader.join();
    }
  }

  std::thread reader;
  std::atomic<bool> reader_done{false};
};

TEST_F(bounded_read_ahead, within_the_bound_the_reader_goes_on_at_once) {
  fill(150);
  queue.wait_for_room({});
  EXPECT_EQ(queue.readers_waiting(), 0u);
}

TEST_F(bounded_read_ahead, past_the_bound_the_reader_waits_until_the_drains_reach_the_low_mark) {
  fill(250);
  start_reader();
  ASSERT_TRUE(reader_waiting());
  ui.run_posted_once();
  EXPECT_EQ(handled.size(), 100u);
  // Gives a reader that was wrongly woken time to finish. 150 reads of 20,480 bytes, 3,072,000 in
  // all, are still queued; the next turn leaves 1,024,000.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reader_done) << "woken while the queue still held " << queue.queued_bytes();
  ui.run_posted_once();
  reader.join();
  EXPECT_TRUE(reader_done);
  EXPECT_LE(queue.queued_bytes(), NetworkMessageQueue::READ_AHEAD_LOW_BYTES);
}

TEST_F(bounded_read_ahead, text_drained_but_not_yet_shown_counts_until_the_pane_takes_it) {
  queue.set_shown_backlog(NetworkMessageQueue::READ_AHEAD_HIGH_BYTES + 1);
  start_reader();
  ASSERT_TRUE(reader_waiting());
  // One byte above the low mark is not enough. The queue itself holds nothing here, so the shown
  // backlog alone keeps the reader waiting.
  queue.set_shown_backlog(NetworkMessageQueue::READ_AHEAD_LOW_BYTES + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reader_done);
  queue.set_shown_backlog(0);
  reader.join();
  EXPECT_TRUE(reader_done);
}

TEST_F(bounded_read_ahead, a_waiting_reader_is_let_go_without_a_drain_when_left_behind_or_closing) {
  for (const bool by_closing : {false, true}) {
    SCOPED_TRACE(by_closing ? "closing" : "left behind");
    fill(250);
    std::atomic<bool> gone{false};
    start_reader([&] { return gone.load(); });
    ASSERT_TRUE(reader_waiting());
    (by_closing ? closing : gone) = true;
    queue.wake_waiting_readers();
    reader.join();
    EXPECT_TRUE(handled.empty());
    // Cleared before the posted drains run, because a closing queue would not hand out its reads
    // and the next round would start with them.
    closing = false;
    ui.run_all_posted();
    handled.clear();
    reader_done = false;
  }
}

TEST_F(bounded_read_ahead, a_drain_inside_a_nested_event_loop_lifts_the_bound_until_the_outer_one_ends) {
  bool released_inside = false;
  queue.queue_network_messages(
      [&](std::vector<std::string>&) {
        // A dialog's event loop: the outer drain is paused here, so only lifting the bound
        // lets the reader answer the server meanwhile.
        if (!reader_waiting()) return;
        queue._drain_network_messages();
        // This join would never return if the bound still held, as the outer drain cannot go on
        // until the handler returns.
        reader.join();
        released_inside = reader_done;
      },
      {"opens a dialog"});
  fill(250);
  start_reader();
  ui.run_posted_once();
  EXPECT_TRUE(released_inside);

  reader_done = false;
  fill(250);
  start_reader();
  EXPECT_TRUE(reader_waiting()) << "the bound holds again once the outer drain has ended";
}

}  // namespace
}  // namespace quorinth
