/*
 * Tests the speech worker's thread at chosen points in its loop instead of by chance timing. A
 * gate in the on_group_taken hook stops the worker after it has taken a group and before it
 * speaks; the test then queues, interrupts or closes, and releases it. The usual order is to arm
 * the gate, queue, wait until it holds, act and release. Time comes from a manual clock, and the
 * backend records what was spoken.
 */
#include "core/speech/speech_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "error_log_capture.h"
#include "manual_clock.h"
#include "recording_speech_backend.h"

namespace quorinth {
namespace {

using testing::ErrorLogCapture;
using testing::ManualClock;
using testing::RecordingSpeechBackend;
using Said = RecordingSpeechBackend::Said;
using Group = std::pair<std::uint64_t, std::uint64_t>;

// Stops the worker right after it has taken the next group, until the test lets it go on.
class GroupGate {
 public:
  // Has to be called before the text is queued, or the worker may take the group without stopping.
  void hold_next() {
    std::lock_guard lock(mutex_);
    hold_next_ = true;
  }
  // Runs on the worker's thread and blocks it there. The arming is used up by one group, so later
  // groups pass until hold_next() is called again.
  void on_group_taken(std::uint64_t first, std::uint64_t last) {
    std::unique_lock lock(mutex_);
    groups_.emplace_back(first, last);
    if (!hold_next_) return;
    hold_next_ = false;
    holding_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets release() and groups() in meanwhile.
    changed_.wait(lock, [this] { return !holding_; });
  }
  bool wait_until_holding() {
    std::unique_lock lock(mutex_);
    // Returns false after 20 seconds, so a worker that never arrives fails the test instead of
    // hanging it. Both waits share one condition variable, so each checks its own condition.
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  std::vector<Group> groups() {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_next_ = false;
  bool holding_ = false;
  std::vector<Group> groups_;
};

class speech_worker : public ::testing::Test {
 protected:
  SpeechWorker& start(double min_interval = 0.0) {
    SpeechWorker::Options options;
    options.dispatch_min_interval = min_interval;
    options.on_group_taken = [this](std::uint64_t first, std::uint64_t last) {
      gate.on_group_taken(first, last);
    };
    worker = std::make_unique<SpeechWorker>([this] { return backend; }, clock, closing,
                                            std::move(options));
    return *worker;
  }

  ErrorLogCapture errors;
  ManualClock clock;
  std::atomic<bool> closing{false};
  std::shared_ptr<RecordingSpeechBackend> backend = std::make_shared<RecordingSpeechBackend>();
  // Declared before the worker, so that it still exists while the worker is being destroyed.
  GroupGate gate;
  std::unique_ptr<SpeechWorker> worker;
};

TEST_F(speech_worker, an_interruption_while_the_worker_holds_a_group_drops_that_group) {
  auto& w = start();
  gate.hold_next();
  w._queue_windows_speech_batch({"old one", "old two"});
  ASSERT_TRUE(gate.wait_until_holding());
  // The two old lines have already left the queue, so emptying it is not enough: the held group
  // must be discarded as well, while "new", queued afterwards, is kept.
  w._drain_windows_speech_queue();
  w._queue_windows_speech("new", false);
  gate.release();
  w._queue_windows_speech("newer", false);
  ASSERT_TRUE(backend->wait_for_count(2));
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"new", "newer"}));
}

TEST_F(speech_worker, a_worker_stuck_in_the_reader_does_not_hold_up_the_exit) {
  auto& w = start();
  gate.hold_next();
  w._queue_windows_speech_batch({"stuck", "never said"});
  ASSERT_TRUE(gate.wait_until_holding());
  // The worker is still held, so the wait runs out and reports false. It can be repeated, and the
  // second call succeeds after the release.
  EXPECT_FALSE(w.close_and_wait(0.05));
  gate.release();
  EXPECT_TRUE(w.close_and_wait(20.0));
  EXPECT_TRUE(backend->texts().empty());
}

TEST_F(speech_worker, an_interrupt_item_empties_the_queue_and_is_handed_over_alone) {
  auto& w = start();
  gate.hold_next();
  w._queue_windows_speech("taken", false);
  ASSERT_TRUE(gate.wait_until_holding());
  w._queue_windows_speech("queued one", false);
  w._queue_windows_speech("queued two", false);
  w._queue_windows_speech("cut in", true);
  w._queue_windows_speech("after", false);
  // The interruption removed both queued lines and leaves itself and "after".
  EXPECT_EQ(w.queued(), 2u);
  gate.release();
  ASSERT_TRUE(backend->wait_for_count(2));
  // Once this one is heard, anything queued earlier would have been heard too, so the record is
  // complete.
  w._queue_windows_speech("sync", false);
  ASSERT_TRUE(backend->wait_for_count(3));
  EXPECT_EQ(backend->said(),
            (std::vector<Said>{{"cut in", true}, {"after", false}, {"sync", false}}));
  const auto groups = gate.groups();
  ASSERT_GE(groups.size(), 3u);
  EXPECT_EQ(groups[0], Group(1, 1));
  // Items are numbered as they are queued: "taken" is 1, the removed ones 2 and 3, "cut in" 4. Its
  // group ends there although item 5 was waiting.
  EXPECT_EQ(groups[1], Group(4, 4));
}

TEST_F(speech_worker, a_reader_answering_false_drops_the_rest_of_its_group_and_logs_rarely) {
  backend->name = "nvda";
  backend->answer = [](const std::string& text) { return text.rfind("refused", 0) != 0; };
  auto& w = start();
  const auto logged = [this] {
    return errors.count("Screen reader speak returned false. backend='nvda'");
  };
  // One group of three, whatever the timing: the worker waits behind a held group meanwhile.
  std::size_t expected = 0;
  // Returns false instead of asserting, since ASSERT macros need a function returning void. Of
  // each round four texts reach the reader: start, a, refused and end.
  const auto round = [&](const std::string& name, std::size_t heard) {
    gate.hold_next();
    w._queue_windows_speech("start " + name, false);
    if (!gate.wait_until_holding()) return false;
    w._queue_windows_speech_batch({"a " + name, "refused " + name, "c " + name});
    gate.release();
    // Waits for all but the "end" text, which is not queued yet.
    if (!backend->wait_for_count(expected + heard - 1)) return false;
    // Queued only now, so it cannot share the group that the refusal cut short.
    w._queue_windows_speech("end " + name, false);
    expected += heard;
    return backend->wait_for_count(expected) && backend->texts().back() == "end " + name;
  };

  ASSERT_TRUE(round("1", 4));
  EXPECT_EQ(backend->texts(), (std::vector<std::string>{"start 1", "a 1", "refused 1", "end 1"}));
  EXPECT_EQ(logged(), 1u);

  // At 4.9 s after the first record the refusal is not logged; 0.2 s more, at 5.1 s, it is.
  clock.advance(4.9);
  ASSERT_TRUE(round("2", 4));
  EXPECT_EQ(logged(), 1u);

  clock.advance(0.2);
  ASSERT_TRUE(round("3", 4));
  EXPECT_EQ(logged(), 2u);
  EXPECT_EQ(errors.count("use_reader"), 2u);
}

TEST_F(speech_worker, a_group_without_interrupt_waits_out_the_least_interval_between_speaks) {
  auto& w = start(0.5);
  w._queue_windows_speech("one", false);
  ASSERT_TRUE(backend->wait_for_count(1));
  // Holding the second group makes sure that the time of "one" is noted before the clock moves.
  gate.hold_next();
  w._queue_windows_speech("two", false);
  ASSERT_TRUE(gate.wait_until_holding());  // "one" is done, its time noted
  clock.advance(0.2);
  gate.release();
  ASSERT_TRUE(backend->wait_for_count(2));
  w._queue_windows_speech("three", true);
  ASSERT_TRUE(backend->wait_for_count(3));
  const auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 1u);
  // 0.2 s of the 0.5 s had passed, which leaves 0.3 s to sleep. The interrupting "three" adds no
  // sleep.
  EXPECT_NEAR(sleeps[0], 0.3, 1e-9);
}

TEST_F(speech_worker, nothing_is_spoken_once_the_worker_is_closed) {
  auto& w = start();
  gate.hold_next();
  w._queue_windows_speech("held", false);
  ASSERT_TRUE(gate.wait_until_holding());
  w._queue_windows_speech("queued", false);
  w.close();
  EXPECT_EQ(w.queued(), 0u);
  // Has to come before the reset, which would otherwise wait for a worker that is still held.
  gate.release();
  worker.reset();  // joins the worker
  EXPECT_TRUE(backend->said().empty());
}

}  // namespace
}  // namespace quorinth
