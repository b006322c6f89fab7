/*
 * Runs real loggers in a temporary application directory and compares the day files and errors.txt
 * they leave. A log call only queues; the logger's own thread later asks the options callbacks for
 * the time and the stamp setting, then writes. Tests therefore close the logger, or poll for an
 * effect, before they read a file or change what the callbacks return. Several tests block or
 * re-enter that thread through a callback to see how close behaves.
 */
#include "core/logs/session_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

#ifdef _WIN32
constexpr const char* EOL = "\r\n";
#else
constexpr const char* EOL = "\n";
#endif

// A local wall-clock time, whatever the machine's time zone.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute,
                                                 int second, int millisecond) {
  std::tm fields{};
  // The tm fields count years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  fields.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&fields)) +
         std::chrono::milliseconds(millisecond);
}

// A clock the tests move by hand. The logger's thread reads it while the test thread may set it,
// hence the lock on both sides.
class SettableClock {
 public:
  explicit SettableClock(std::chrono::system_clock::time_point start) : now_(start) {}
  void set(std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    now_ = when;
  }
  std::chrono::system_clock::time_point now() {
    std::lock_guard lock(mutex_);
    return now_;
  }

 private:
  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

// Polls with a deadline far beyond any real wait; only a broken logger ever reaches it.
template <class Condition>
bool eventually(Condition condition) {
  // Uses the steady clock, so moving the settable clock cannot shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class SessionLoggerTest : public ::testing::Test {
 protected:
  SessionLoggerTest() { testing::use_as_app_dir(dir.path()); }

  // Both callbacks capture the fixture, which must therefore outlive any logger thread that can
  // still call them.
  Logger::Options options() {
    return {.now = [this] { return clock.now(); }, .timestamps = [this] { return stamps.load(); }};
  }
  std::filesystem::path day_file(const char* relative) { return dir / "logs" / "moo" / relative; }
  std::string errors() { return read_file(dir / "errors.txt"); }

  TempDir dir;
  SettableClock clock{local_time(2024, 3, 5, 7, 8, 9, 45)};
  // Atomic because tests change it while the logger's thread may read it.
  std::atomic<bool> stamps{true};
};

TEST_F(SessionLoggerTest, WritesCleanedLinesWithAndWithoutTimeStampsToTheDayFile) {
  {
    Logger logger("moo", options());
    // Covers each cleaning rule: line ends go, an empty entry becomes a bare stamp, colour codes
    // and the trailing GAG markers are removed, while other or unfinished escape sequences stay as
    // they are.
    EXPECT_TRUE(logger.log(std::vector<std::string>{
        "You see a door.\r\n",
        "",
        "\x1b[1;31mRed\x1b[0m alert | GAGVOICE\n",
        "hidden | GAGALL",
        "\x1b[2Jkept\x1b[31 as is",
    }));
    EXPECT_TRUE(logger.close());
  }
  // Changed only after the first logger has closed, so none of its lines can be written under the
  // new setting.
  stamps = false;
  {
    // A second logger appends; nothing is ever truncated.
    Logger logger("moo", options());
    EXPECT_TRUE(logger.log("say hi"));
    EXPECT_TRUE(logger.log(""));
    EXPECT_TRUE(logger.close());
  }
  const std::string stamp = "2024-03-05 07:08:09.045";
  std::ostringstream expected;
  expected << "You see a door.\t[" << stamp << "]" << EOL           //
           << stamp << EOL                                          //
           << "Red alert\t[" << stamp << "]" << EOL                 //
           << "hidden\t[" << stamp << "]" << EOL                    //
           << "\x1b[2Jkept\x1b[31 as is\t[" << stamp << "]" << EOL  //
           << "say hi" << EOL                                       //
           << EOL;
  EXPECT_EQ(read_file(day_file("2024/March/5.txt")), expected.str());
}

TEST_F(SessionLoggerTest, MovesToANewDayFileAtTheFirstEntryAfterMidnight) {
  clock.set(local_time(2023, 12, 31, 23, 59, 59, 900));
  stamps = false;
  Logger logger("moo", options());
  logger.log("last of the year");
  // The day is chosen when the line is written, not when it is queued. Moving the clock before
  // this file has content could send the December line to January.
  ASSERT_TRUE(eventually([&] { return !read_file(day_file("2023/December/31.txt")).empty(); }));

  clock.set(local_time(2024, 1, 1, 0, 0, 0, 100));
  logger.log(std::vector<std::string>{"first", "of the year"});
  ASSERT_TRUE(logger.close());

  EXPECT_EQ(read_file(day_file("2023/December/31.txt")), std::string("last of the year") + EOL);
  EXPECT_EQ(read_file(day_file("2024/January/1.txt")),
            std::string("first") + EOL + "of the year" + EOL);
}

TEST_F(SessionLoggerTest, WritesEveryLineQueuedBeforeCloseInQueueOrder) {
  stamps = false;
  constexpr int per_thread = 500;
  Logger logger("moo", options());
  // Alternates between the two log overloads, so the order holds only if single lines and lists go
  // through the same queue.
  auto writer = [&logger](char name) {
    for (int n = 0; n < per_thread; ++n) {
      const std::string line = std::string(1, name) + std::to_string(n);
      if (n % 2 == 0) {
        logger.log(line);
      } else {
        logger.log(std::vector<std::string>{line});
      }
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  // Both threads must have finished before close, since a line logged after it is refused and
  // would be missing from the counts.
  a.join();
  b.join();
  ASSERT_TRUE(logger.close());
  EXPECT_FALSE(logger.log("after close"));
  EXPECT_TRUE(logger.close()) << "a second close answers the same";

  std::istringstream file(read_file(day_file("2024/March/5.txt")));
  int next_a = 0;
  int next_b = 0;
  for (std::string line; std::getline(file, line);) {
    // getline removes only the \n, which leaves a \r where the line end is \r\n.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The two threads may interleave freely, but each one's numbers must rise by one: "b7" is
    // accepted only when next_b is 7.
    int& next = line[0] == 'a' ? next_a : next_b;
    ASSERT_EQ(line.substr(1), std::to_string(next)) << line;
    ++next;
  }
  EXPECT_EQ(next_a, per_thread);
  EXPECT_EQ(next_b, per_thread);
}

TEST_F(SessionLoggerTest, CloseGivesUpOnABlockedWriterAndSaysSo) {
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool open = false;
  std::atomic<bool> writer_blocked{false};
  Logger::Options blocking = options();
  // Runs on the logger's thread and keeps it there until the gate opens. The locals it refers to
  // are declared before the logger, so they are destroyed after it.
  blocking.now = [&] {
    writer_blocked = true;
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return open; });
    return clock.now();
  };
  Logger logger("moo", blocking);
  ASSERT_TRUE(logger.log("queued before close"));
  // Makes sure the thread is already stuck in the callback, so the short close has to run out of
  // time.
  ASSERT_TRUE(eventually([&] { return writer_blocked.load(); }));

  EXPECT_FALSE(logger.close(50ms));
  EXPECT_NE(errors().find("Timed out waiting for the logger queue to flush."), std::string::npos);
  EXPECT_NE(errors().find("Logger.close"), std::string::npos);
  // A close that timed out has still ended intake: new lines are refused although the old one is
  // pending.
  EXPECT_FALSE(logger.log("refused"));

  {
    // Changed under the mutex so the waiting thread cannot miss the notification between testing
    // the flag and going to sleep.
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_changed.notify_all();
  // A later close waits afresh and can succeed once the thread is free, despite the earlier false.
  EXPECT_TRUE(logger.close());
  const std::string day = read_file(day_file("2024/March/5.txt"));
  EXPECT_NE(day.find("queued before close"), std::string::npos);
  EXPECT_EQ(day.find("refused"), std::string::npos);
}

TEST_F(SessionLoggerTest, DestroyingAfterACloseThatGaveUpDoesNotWaitAgain) {
  // Shared with the writer, which outlives the logger here.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> writer_blocked{false};
  };
  auto gate = std::make_shared<Gate>();
  Logger::Options blocking = options();
  // Holds its own share of the gate, but only a plain pointer to the fixture. The final wait in
  // this test keeps the fixture alive until the clock has been read.
  blocking.now = [gate, this] {
    gate->writer_blocked = true;
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->open; });
    return clock.now();
  };
  {
    // Leaving this scope destroys the logger while its thread is still blocked. A destructor that
    // waited without limit would hang here, and one that timed out again would add a second
    // record.
    Logger logger("moo", blocking);
    ASSERT_TRUE(logger.log("stuck"));
    ASSERT_TRUE(eventually([&] { return gate->writer_blocked.load(); }));
    EXPECT_FALSE(logger.close(50ms));
  }
  const std::string errors_after = errors();
  const auto first = errors_after.find("Timed out waiting for the logger queue to flush.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(errors_after.find("Timed out waiting", first + 1), std::string::npos);

  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  // The writer still finishes what it had on its own.
  EXPECT_TRUE(eventually([&] {
    return std::filesystem::exists(day_file("2024/March/5.txt")) &&
           read_file(day_file("2024/March/5.txt")).find("stuck") != std::string::npos;
  }));
}

TEST_F(SessionLoggerTest, CloseCalledFromTheWriterAnswersFalseAtOnce) {
  std::atomic<Logger*> self{nullptr};
  std::atomic<int> answer{-1};
  Logger::Options reentrant = options();
  reentrant.timestamps = [&] {
    // The -1 means not yet answered and keeps close from being called again on later callbacks.
    // Waiting here would be the thread waiting for itself, so close must return false without
    // blocking.
    if (Logger* logger = self.load(); logger != nullptr && answer.load() == -1) {
      answer = logger->close() ? 1 : 0;
    }
    return false;
  };
  Logger logger("moo", reentrant);
  // Must be set before the line is logged; otherwise the callback finds a null pointer and the
  // answer stays -1.
  self = &logger;
  logger.log("line");
  ASSERT_TRUE(eventually([&] { return answer.load() != -1; }));
  EXPECT_EQ(answer.load(), 0);
  EXPECT_TRUE(logger.close());
  EXPECT_EQ(read_file(day_file("2024/March/5.txt")), std::string("line") + EOL);
}

TEST_F(SessionLoggerTest, AnEntryThatCannotBeOpenedIsDroppedAndTheNextOneTriesAgain) {
  stamps = false;
  // A file where the year folder belongs makes the day file impossible to create.
  std::filesystem::create_directories(dir / "logs" / "moo");
  testing::write_file(dir / "logs" / "moo" / "2024", "in the way");
  Logger logger("moo", options());
  logger.log("lost");
  // The failure must be on record before the obstacle is removed, or "lost" might still be
  // written.
  ASSERT_TRUE(eventually([&] { return errors().find("_open_log_file") != std::string::npos; }));
  EXPECT_NE(errors().find("Error opening log file: "), std::string::npos);

  std::filesystem::remove(dir / "logs" / "moo" / "2024");
  logger.log("kept");
  ASSERT_TRUE(logger.close());
  EXPECT_EQ(read_file(day_file("2024/March/5.txt")), std::string("kept") + EOL);
}

#ifdef __linux__
TEST_F(SessionLoggerTest, NamesItsWriterThread) {
  Logger logger("moo", options());
  auto named = [] {
    // Linux lists each thread of the process here, and its comm file holds the name plus a
    // newline. Names are limited to 15 characters, which "LoggerThread" fits. Polling allows for a
    // thread that has not named itself yet.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (read_file(task.path() / "comm") == "LoggerThread\n") return true;
    }
    return false;
  };
  EXPECT_TRUE(eventually(named));
}
#endif

}  // namespace
}  // namespace quorinth
