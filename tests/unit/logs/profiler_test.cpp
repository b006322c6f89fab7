/*
 * Checks the process-wide profiler by recording times through it and comparing the table it
 * prints, or the file it writes, with expected text. The profiler keeps its state between calls,
 * so the fixture resets it around each test and the tests for the disabled case reset it
 * themselves. A configure call comes before any file check, since it sets the path and writes the
 * opening lines.
 */
#include "core/logs/profiler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kHeader = "name | calls | items | total_ms | avg_ms | max_ms | last_extra\n";

// The snapshot without its first line, which carries the time.
std::string table() {
  // Without a newline, find gives npos and npos + 1 wraps to 0, so the whole text comes back
  // instead of substr throwing.
  const auto text = profiler::format_snapshot();
  EXPECT_EQ(text.rfind("Profiling snapshot ", 0), 0u);
  return text.substr(text.find('\n') + 1);
}

class profiler_on : public ::testing::Test {
 protected:
  void SetUp() override {
    profiler::reset();
    // An interval no test reaches, so only explicit flushes write.
    profiler::configure(true, path_, 1e9);
    ASSERT_TRUE(profiler::enabled());
  }
  void TearDown() override { profiler::reset(); }

  // dir_ must stay declared before path_, whose initializer uses it. The test does not create
  // "out", so the profiler has to.
  TempDir dir_;
  fs::path path_ = dir_ / "out" / "profiling.txt";
};

TEST_F(profiler_on, sums_calls_items_and_times_per_name) {
  // Seconds go in and milliseconds come out: 2.5 + 7.5 = 10 in total, 5 on average over two calls,
  // 7.5 at most. A call without a count adds one item.
  profiler::record("player.sound_load", 0.0025);
  profiler::record("player.sound_load", 0.0075);
  EXPECT_EQ(table(),
            std::string(kHeader) + "player.sound_load | 2 | 2 | 10.000 | 5.000 | 7.500 | \n");
}

TEST_F(profiler_on, sorts_by_total_with_ties_in_order_of_first_use) {
  // a.small comes first by name but has the smallest total, so ordering by name would fail here.
  profiler::record("b.tie", 0.001);
  profiler::record("a.small", 0.0005);
  profiler::record("c.big", 0.004, 3, "note");
  profiler::record("d.tie", 0.001);
  EXPECT_EQ(table(), std::string(kHeader) +
                         "c.big | 1 | 3 | 4.000 | 4.000 | 4.000 | note\n"
                         "b.tie | 1 | 1 | 1.000 | 1.000 | 1.000 | \n"
                         "d.tie | 1 | 1 | 1.000 | 1.000 | 1.000 | \n"
                         "a.small | 1 | 1 | 0.500 | 0.500 | 0.500 | \n");
}

TEST_F(profiler_on, item_counts_are_whole_and_at_least_one) {
  // Fractions are cut, not rounded, and anything below one counts as one: 1 + 1 + 1 + 2 + 7 = 12
  // items over 5 calls.
  const std::pair<double, int> cases[] = {{0, 1}, {-4, 1}, {0.5, 1}, {2.9, 2}, {7, 7}};
  int expected = 0;
  for (const auto& [count, items] : cases) {
    profiler::record("n", 0.001, count);
    expected += items;
  }
  EXPECT_NE(table().find("n | 5 | " + std::to_string(expected) + " | "), std::string::npos);
}

TEST_F(profiler_on, keeps_the_last_non_empty_extra_cut_to_160_characters) {
  profiler::record("x", 0.001, 1, std::string(200, 'e'));
  EXPECT_NE(table().find(" | " + std::string(160, 'e') + "\n"), std::string::npos);
  EXPECT_EQ(table().find(std::string(161, 'e')), std::string::npos);

  profiler::record("x", 0.001, 1, "later");
  // An empty extra must not erase the "later" stored just before.
  profiler::record("x", 0.001);
  EXPECT_NE(table().find(" | later\n"), std::string::npos);

  // Characters, not bytes: a cut never splits one.
  std::string accented;
  for (int i = 0; i < 170; ++i) accented += "\xC3\xA9";
  profiler::record("x", 0.001, 1, accented);
  // Each character takes two bytes, so the 160 kept fill 320 bytes; a cut by bytes would leave
  // only 80 characters.
  EXPECT_NE(table().find(" | " + accented.substr(0, 320) + "\n"), std::string::npos);
}

TEST_F(profiler_on, starts_the_file_with_the_opening_lines_and_replaces_it_at_each_flush) {
  const auto opening = read_file(path_);
  EXPECT_EQ(opening.rfind("Profiling started ", 0), 0u);
  EXPECT_EQ(opening.substr(opening.find('\n') + 1),
            "Times are wall-clock milliseconds. avg/max are per call.\n\n");

  profiler::record("a", 0.001);
  profiler::maybe_flush();  // the interval has not passed
  EXPECT_EQ(read_file(path_), opening);

  profiler::maybe_flush(true);
  const auto snapshot = read_file(path_);
  EXPECT_EQ(snapshot.substr(snapshot.find('\n') + 1),
            std::string(kHeader) + "a | 1 | 1 | 1.000 | 1.000 | 1.000 | \n");
  // A single directory entry shows that the flush left no helper file beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(path_.parent_path()), {}), 1);
}

TEST_F(profiler_on, a_zero_interval_writes_at_each_record) {
  // Replaces the long interval from SetUp; the record itself must then write, as no flush is
  // called.
  profiler::configure(true, path_, 0.0);
  profiler::record("a", 0.002);
  EXPECT_NE(read_file(path_).find("\na | 1 | 1 | 2.000 |"), std::string::npos);
}

TEST_F(profiler_on, a_span_records_also_when_its_scope_ends_by_an_exception) {
  try {
    // The span records in its destructor, which runs while the exception unwinds. Its duration
    // varies, so the checks leave out the time columns.
    auto timing = profiler::span("scope.throws", 4, "why");
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_NE(table().find("scope.throws | 1 | 4 | "), std::string::npos);
  EXPECT_NE(table().find(" | why\n"), std::string::npos);
}

TEST(profiler_off, records_nothing_and_creates_no_file) {
  profiler::reset();
  TempDir dir;
  const auto path = dir / "profiling.txt";
  // With a zero interval an enabled profiler would write at the first record, so a missing file
  // can only come from the off switch.
  profiler::configure(false, path, 0.0);
  EXPECT_FALSE(profiler::enabled());
  profiler::record("a", 0.001);
  { auto timing = profiler::span("b"); }
  profiler::maybe_flush(true);
  profiler::flush();
  EXPECT_EQ(table(), kHeader);
  EXPECT_FALSE(fs::exists(path));
}

TEST(profiler_off, stays_off_when_the_opening_lines_cannot_be_written) {
  profiler::reset();
  TempDir dir;
  // A plain file in the place of a parent directory makes the path impossible to create, whatever
  // the permissions.
  write_file(dir / "blocker", "");
  profiler::configure(true, dir / "blocker" / "profiling.txt");
  EXPECT_FALSE(profiler::enabled());
  profiler::reset();
}

}  // namespace
}  // namespace quorinth
