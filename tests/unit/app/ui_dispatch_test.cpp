#include "core/app/ui_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace quorinth {
namespace {

// An event loop in miniature: posted work waits until the test runs it.
struct FakeLoop {
  std::atomic<bool> closing{false};
  bool ui_thread = true;
  std::deque<UiDispatch::Work> later, from_threads;

  UiDispatch dispatch() {
    return UiDispatch({[this] { return !closing.load(); }, [this] { return ui_thread; },
                       [this](UiDispatch::Work w) {
                         later.push_back(std::move(w));
                         return true;
                       },
                       [this](UiDispatch::Work w) { from_threads.push_back(std::move(w)); }});
  }
  void run_all() {
    for (auto* queue : {&later, &from_threads}) {
      while (!queue->empty()) {
        auto work = std::move(queue->front());
        queue->pop_front();
        work();
      }
    }
  }
};

TEST(safe_call_after, runs_work_in_posting_order_on_the_matching_road) {
  FakeLoop loop;
  auto dispatch = loop.dispatch();
  std::vector<int> ran;
  EXPECT_TRUE(dispatch.safe_call_after([&] { ran.push_back(1); }));
  EXPECT_TRUE(dispatch.safe_call_after([&] { ran.push_back(2); }));
  loop.ui_thread = false;
  EXPECT_TRUE(dispatch.safe_call_after([&] { ran.push_back(3); }));
  EXPECT_EQ(loop.later.size(), 2u);
  EXPECT_EQ(loop.from_threads.size(), 1u);
  loop.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(safe_call_after, schedules_nothing_once_closing_and_drops_work_already_waiting) {
  FakeLoop loop;
  auto dispatch = loop.dispatch();
  int ran = 0;
  EXPECT_TRUE(dispatch.safe_call_after([&] { ++ran; }));
  loop.closing = true;
  EXPECT_FALSE(dispatch.safe_call_after([&] { ++ran; }));
  EXPECT_EQ(loop.later.size(), 1u);
  loop.run_all();
  EXPECT_EQ(ran, 0);
}

TEST(safe_call_after, keeps_a_failing_work_item_away_from_the_event_loop) {
  testing::TempDir dir;
  testing::use_as_app_dir(dir.path());
  FakeLoop loop;
  auto dispatch = loop.dispatch();
  dispatch.safe_call_after([] { throw std::runtime_error("window gone"); });
  EXPECT_NO_THROW(loop.run_all());
  const auto log = testing::read_file(dir / "errors.txt");
  EXPECT_NE(log.find("safe_call_after target failed: window gone\nsafe_call_after\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quorinth
