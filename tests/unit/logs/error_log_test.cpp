#include "core/logs/error_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/app/app_paths.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::regex kStampLine(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\n)");

class error_log : public ::testing::Test {
 protected:
  void SetUp() override { set_error_log_directory(dir_.path()); }
  fs::path file(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

TEST_F(error_log, entry_is_the_stamp_one_line_per_argument_the_version_and_three_empty_lines) {
  log_client_error("Error saving settings: disk full", "_write");
  log_client_error("two\nlines", 42);
  const auto text = read_file(file("errors.txt"));
  const std::string first_tail =
      "Error saving settings: disk full\n_write\nClient Version: " + zarnik_version() + "\n\n\n\n";
  const std::string second_tail =
      "two\nlines\n42\nClient Version: " + zarnik_version() + "\n\n\n\n";
  const std::size_t stamp = 22;  // "[YYYY-MM-DD HH:MM:SS]\n"
  ASSERT_EQ(text.size(), 2 * stamp + first_tail.size() + second_tail.size());
  EXPECT_TRUE(std::regex_match(text.substr(0, stamp), kStampLine));
  EXPECT_EQ(text.substr(stamp, first_tail.size()), first_tail);
  const auto second = text.substr(stamp + first_tail.size());
  EXPECT_TRUE(std::regex_match(second.substr(0, stamp), kStampLine));
  EXPECT_EQ(second.substr(stamp), second_tail);
}

TEST_F(error_log, rotates_only_when_the_log_is_strictly_larger_than_the_limit) {
  for (const std::uintmax_t size : {MAX_LOG_SIZE, MAX_LOG_SIZE + 1}) {
    SCOPED_TRACE(size);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
    write_file(file("errors.txt"), std::string(size, 'x'));
    log_client_error("message", "source");
    const bool rotated = size > MAX_LOG_SIZE;
    EXPECT_EQ(fs::exists(file("errors_1.txt")), rotated);
    if (rotated) {
      EXPECT_EQ(fs::file_size(file("errors_1.txt")), size);
    }
    const auto current = read_file(file("errors.txt"));
    EXPECT_EQ(current.size() > size, !rotated);
    EXPECT_EQ(current.find('x') == std::string::npos, rotated);
  }
}

TEST_F(error_log, rotation_drops_the_oldest_backup_and_shifts_the_others) {
  write_file(file("errors.txt"), "current");
  for (int i = 1; i <= MAX_BACKUPS; ++i) {
    write_file(file("errors_" + std::to_string(i) + ".txt"), "backup " + std::to_string(i));
  }
  rotate_logs();
  EXPECT_FALSE(fs::exists(file("errors.txt")));
  EXPECT_EQ(read_file(file("errors_1.txt")), "current");
  for (int i = 2; i <= MAX_BACKUPS; ++i) {
    EXPECT_EQ(read_file(file("errors_" + std::to_string(i) + ".txt")),
              "backup " + std::to_string(i - 1));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), MAX_BACKUPS);
}

TEST_F(error_log, rotation_with_gaps_moves_only_what_exists) {
  write_file(file("errors.txt"), "current");
  write_file(file("errors_2.txt"), "two");
  rotate_logs();
  EXPECT_EQ(read_file(file("errors_1.txt")), "current");
  EXPECT_FALSE(fs::exists(file("errors_2.txt")));
  EXPECT_EQ(read_file(file("errors_3.txt")), "two");
}

TEST_F(error_log, a_failure_is_only_a_console_line) {
  write_file(file("blocker"), "");
  set_error_log_directory(file("blocker") / "logs");
  ::testing::internal::CaptureStdout();
  log_client_error("lost", "source");
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Logging failed: ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(error_log, entries_from_many_threads_never_interleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        log_client_error("thread " + std::to_string(t) + " entry " + std::to_string(i),
                         std::string(300, static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string terminator = "Client Version: " + zarnik_version() + "\n\n\n\n";
  const auto text = read_file(file("errors.txt"));
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size(); ++count) {
    const auto end = text.find(terminator, start);
    ASSERT_NE(end, std::string::npos);
    const auto entry = text.substr(start, end - start);
    start = end + terminator.size();
    ASSERT_GT(entry.size(), 22u);
    EXPECT_TRUE(std::regex_match(entry.substr(0, 22), kStampLine));
    const auto body = entry.substr(22);
    const auto thread = body.substr(0, 8);  // "thread t"
    const auto filler = std::string(300, static_cast<char>('a' + (thread.back() - '0')));
    EXPECT_EQ(body.substr(body.find('\n') + 1), filler + "\n") << body;
  }
  EXPECT_EQ(count, 100u);
}

}  // namespace
}  // namespace quorinth
