/*
 * Runs the internet probe against loopback sockets: a listener that accepts, a port that refuses
 * and a listener that stays silent. Targets are passed in directly, except in the last test, which
 * has the probe read them from a settings file in a temporary app directory. Timing is checked
 * with a steady clock, with bounds set well away from the expected duration so that a slow machine
 * does not change the verdict.
 */
#include "core/reconnect/internet_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "loopback.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::closed_port;
using testing::Listener;
using testing::SilentListener;

TEST(internet_probe, is_true_when_any_target_in_order_accepts) {
  Listener up;
  const ProbeTarget reachable{"127.0.0.1", up.port()};
  const ProbeTarget by_name{"localhost", up.port()};
  const ProbeTarget refused{"127.0.0.1", closed_port()};
  struct Row {
    // Shown through SCOPED_TRACE, so a failing row is identified by its name.
    const char* name;
    std::vector<ProbeTarget> targets;
    bool expected;
  };
  for (const Row& row : std::vector<Row>{
           {"one reachable", {reachable}, true},
           {"refused ones before a reachable one", {refused, refused, reachable}, true},
           {"a host name", {by_name}, true},
           {"all refused", {refused, refused}, false},
           {"an impossible port", {{"127.0.0.1", 0}, {"127.0.0.1", 70000}}, false},
           {"no targets", {}, false},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(has_internet(row.targets, std::chrono::seconds(4)), row.expected);
  }
}

// Half of 600 ms would be 300 ms, which the half-second floor raises to 500 ms for the silent
// target. The lower bound of 450 ms leaves some timer slack and still proves that the silent
// target was waited for.
TEST(internet_probe, a_silent_target_costs_its_share_of_the_budget_before_the_next_is_tried) {
  SilentListener silent;
  Listener up;
  const std::vector<ProbeTarget> targets = {{"127.0.0.1", silent.port()}, {"127.0.0.1", up.port()}};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(has_internet(targets, std::chrono::milliseconds(600)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));

  EXPECT_FALSE(has_internet({{"127.0.0.1", silent.port()}}, std::chrono::milliseconds(200)));
}

// An uncancelled wait on the silent target would last its share of 20 s, about 10 s. The flag
// rises after 100 ms, so finishing within 2 s shows that it interrupts a wait already under way.
TEST(internet_probe, a_raised_cancel_flag_ends_the_probe_at_once) {
  SilentListener silent;
  Listener up;
  const std::vector<ProbeTarget> targets = {{"127.0.0.1", silent.port()}, {"localhost", up.port()}};
  std::atomic<bool> cancel{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  // The reachable target after the silent one is not tried either: the answer no longer matters.
  EXPECT_FALSE(has_internet(targets, std::chrono::seconds(20), &cancel));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  closer.join();
  // The flag is still raised here, so even a single reachable target yields false.
  EXPECT_FALSE(has_internet({{"localhost", up.port()}}, std::chrono::seconds(4), &cancel));
}

TEST(internet_probe, shares_the_budget_among_the_targets_with_a_floor_of_half_a_second) {
  struct Row {
    double timeout;
    std::size_t count;
    double expected;
  };
  // Six targets in 4 s get 0.67 s each, above the floor. 0.6 s over six would be 0.1 s and is
  // raised to 0.5 s, but 0.3 s stays 0.3 s because the floor cannot exceed the whole budget. A
  // count of zero returns the full budget.
  for (const Row& row : std::vector<Row>{
           {4.0, 6, 4.0 / 6}, {4.0, 1, 4.0}, {0.6, 6, 0.5}, {0.3, 6, 0.3}, {4.0, 0, 4.0}}) {
    EXPECT_DOUBLE_EQ(per_target_timeout(Seconds(row.timeout), row.count).count(), row.expected)
        << row.timeout << " s over " << row.count;
  }
}

TEST(internet_probe, reads_its_targets_from_the_settings_file) {
  testing::TempDir dir;
  testing::use_as_app_dir(dir.path());
  Listener up;
  const auto targets_with = [](int port) {
    return R"({"internet_probe_targets": [["127.0.0.1", )" + std::to_string(port) + "]]}";
  };
  testing::write_file(dir / "settings.json", targets_with(up.port()));
  EXPECT_TRUE(has_internet());
  // Rewriting the file between two calls shows that the targets are read again for each probe.
  testing::write_file(dir / "settings.json", targets_with(closed_port()));
  EXPECT_FALSE(has_internet());
}

}  // namespace
}  // namespace quorinth
