#include "core/app/error_hooks.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "temp_dir.h"

namespace quorinth {
namespace {

TEST(error_hook_texts, carry_the_heading_the_thread_and_the_error) {
  EXPECT_EQ(main_thread_exception_text("T", "std::runtime_error: boom", "frame 1\n"),
            "\n[T] Unhandled main-thread exception\nstd::runtime_error: boom\nframe 1\n");
  EXPECT_EQ(thread_exception_text("T", "", "E", ""),
            "\n[T] Unhandled thread exception\nThread name: Unknown\nE\n");
  EXPECT_EQ(unraisable_exception_text("T", "Logger", "while closing", "E", "tr"),
            "\n[T] Unraisable exception\nObject: Logger\nError message: while closing\nE\ntr\n");
}

TEST(error_hooks, name_the_exception_type_and_stamp_microseconds) {
  std::exception_ptr error;
  try {
    throw std::logic_error("bad state");
  } catch (...) {
    error = std::current_exception();
  }
  EXPECT_EQ(describe_exception(error), "std::logic_error: bad state");
  EXPECT_TRUE(std::regex_match(iso_timestamp_now(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})")));
}

TEST(run_thread_body, keeps_an_escaping_error_in_its_thread_and_logs_it) {
  testing::TempDir dir;
  testing::use_as_app_dir(dir.path());
  set_stack_trace_provider([] { return std::string("trace line"); });
  run_thread_body("ClientSoundWorker", [] { throw std::runtime_error("no device"); });
  set_stack_trace_provider(nullptr);
  const auto log = testing::read_file(dir / "errors.txt");
  EXPECT_NE(log.find("Thread name: ClientSoundWorker\nstd::runtime_error: no device\ntrace line\n"),
            std::string::npos);
  EXPECT_NE(log.find(std::string(kThreadHookSource)), std::string::npos);
}

}  // namespace
}  // namespace quorinth
