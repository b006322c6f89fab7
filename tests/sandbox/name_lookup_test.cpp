// Host-name lookups against a name server that takes every question and never answers, as a
// dead or filtered one does: the lookup gives up at its own limit or when its abort flag is
// raised, and a lookup left waiting does not hold up the end of the process.
// with_silent_name_server.sh seals the network and points the resolver at this process.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/error.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/net/name_lookup.h"

namespace quorinth {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr const char* SILENT_NAME = "never-answered.test";
constexpr std::string_view ABANDON_ARG = "--abandon-a-lookup";
// Far below the 30 s the resolver alone would wait, far above any scheduling delay.
constexpr Seconds GIVE_UP_BOUND{10};

class SilentNameServer : public ::testing::Test {
 protected:
  // One socket for the whole run, so a lookup an earlier test left behind stays unanswered.
  static void SetUpTestSuite() {
    if (std::getenv("QUORINTH_SILENT_NAME_SERVER") == nullptr) return;
    server_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server_ >= 0 &&
        bind(server_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      bind_error_ = errno;
      close(server_);
      server_ = -1;
    }
  }

  void SetUp() override {
    if (std::getenv("QUORINTH_SILENT_NAME_SERVER") == nullptr) {
      GTEST_SKIP() << "run through with_silent_name_server.sh";
    }
    ASSERT_GE(server_, 0) << "no name server on 127.0.0.1:53: " << std::strerror(bind_error_);
  }

  // Whether a question reached the server since the last call: the lookup really waited on it
  // rather than failing for a reason of its own.
  static bool asked() {
    char question[512];
    bool any = false;
    while (recv(server_, question, sizeof question, MSG_DONTWAIT) > 0) any = true;
    return any;
  }

  static inline int server_ = -1;
  static inline int bind_error_ = 0;
};

TEST_F(SilentNameServer, a_lookup_gives_up_at_its_own_limit) {
  const auto start = Clock::now();
  const auto answer = lookup_host(SILENT_NAME, "7777", Seconds(0.5), nullptr);
  const Seconds took = Clock::now() - start;
  EXPECT_EQ(answer.error, asio::error::timed_out);
  EXPECT_TRUE(answer.endpoints.empty());
  EXPECT_GE(took.count(), 0.45);
  EXPECT_LT(took, GIVE_UP_BOUND);
  EXPECT_TRUE(asked());
}

TEST_F(SilentNameServer, a_raised_abort_flag_ends_a_long_wait) {
  std::atomic<bool> abort{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    abort = true;
  });
  const auto start = Clock::now();
  const auto answer = lookup_host(SILENT_NAME, "7777", Seconds(120), &abort);
  const Seconds took = Clock::now() - start;
  closer.join();
  EXPECT_EQ(answer.error, asio::error::operation_aborted);
  EXPECT_LT(took, GIVE_UP_BOUND);
  EXPECT_TRUE(asked());
}

// The process ends while the lookup it gave up on still waits inside the resolver, the way the
// client ends after a connect attempt gave up on a name.
TEST_F(SilentNameServer, a_lookup_left_waiting_does_not_hold_up_the_exit) {
  std::string self(4096, '\0');
  const auto length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  ASSERT_GT(length, 0);
  self.resize(static_cast<std::size_t>(length));
  std::string arg(ABANDON_ARG);
  char* argv[] = {self.data(), arg.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);

  const auto deadline = Clock::now() + GIVE_UP_BOUND;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the process was still running " << GIVE_UP_BOUND.count() << " s after its start";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(asked());
}

// The child of the test above: gives up on one lookup, then returns from main, which runs the
// exit handlers and static destructors while the lookup's helper still waits.
int abandon_a_lookup() {
  const auto answer = lookup_host(SILENT_NAME, "7777", Seconds(0.2), nullptr);
  return answer.error == asio::error::timed_out ? 0 : 3;
}

}  // namespace
}  // namespace quorinth

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == quorinth::ABANDON_ARG) return quorinth::abandon_a_lookup();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
