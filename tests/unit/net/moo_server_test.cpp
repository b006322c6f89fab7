// The client's connection against the project's own test server, a separate process speaking
// TLS with its own authority, telnet negotiation and the lag probe, as a game server does.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "client_harness.h"
#include "loopback_server.h"
#include "temp_dir.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn() so that the child
// inherits the test's environment.
extern char** environ;

namespace quorinth::testing {
namespace {

// Runs the Python server as a child process for the lifetime of the object. The constructor
// returns only after the READY line has come, so ports and authority are usable at once.
class MooServer {
 public:
  explicit MooServer(const std::filesystem::path& dir) : record_(dir / "record.jsonl") {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; the read end stays with the
    // parent.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script =
        std::string(QUORINTH_SOURCE_DIR) + "/tools/test_server/moo_server.py";
    // Both ports are passed as 0, and the real numbers are read back from the READY line.
    std::vector<std::string> args = {QUORINTH_PYTHON3, script,
                                     "--cert-dir",     (dir / "certs").string(),
                                     "--plain-port",   "0",
                                     "--tls-port",     "0",
                                     "--record",       record_.string(),
                                     "--guest",        "--lag-probe"};
    std::vector<char*> argv;
    // argv points into the strings of `args`, which therefore must not change or go away before
    // posix_spawn() returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn() does not search PATH, so the interpreter has to be given as a path. Failure
    // comes back as the return value.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end too, the death of the child would not show as end of file,
    // and the loop would run on to its deadline.
    close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start the test server");

    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::smatch match;
    // The closing \n matters: without it, a read that stops at "ca=/tmp/ab" would match with half
    // a path.
    const std::regex ready("READY plain=(\\d+) tls=(\\d+) ca=(\\S+)\n");
    while (!std::regex_search(printed, match, ready)) {
      pollfd entry{out[0], POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || poll(&entry, 1, 100) < 0) break;
      char buffer[256];
      // Reads only when poll() reported something, since read() would block past the deadline. A
      // closed pipe is reported as well and then reads as 0, which ends the loop.
      const ssize_t got = entry.revents ? read(out[0], buffer, sizeof buffer) : 0;
      if (entry.revents && got <= 0) break;
      printed.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    close(out[0]);
    // `match` refers into `printed`, so the text must stay unchanged until the three values are
    // taken. After any break the last search has failed and `match` is empty.
    if (match.empty()) throw std::runtime_error("the test server did not start: " + printed);
    plain_ = std::stoi(match[1]);
    tls_ = std::stoi(match[2]);
    ca_ = match[3];
  }

  ~MooServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the exit, so no zombie is left and the server has stopped using its directory when
    // this returns.
    waitpid(pid_, &status, 0);
  }

  int plain() const { return plain_; }
  int tls() const { return tls_; }
  const std::string& ca() const { return ca_; }
  std::string recorded() const { return read_file(record_); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path record_;
  int plain_ = 0;
  int tls_ = 0;
  std::string ca_;
};

// Points OpenSSL at another authority for one test.
class TrustedAuthority {
 public:
  explicit TrustedAuthority(const std::string& ca) {
    // The value is copied because setenv() may invalidate the pointer from getenv().
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
    setenv("SSL_CERT_FILE", ca.c_str(), 1);
  }
  ~TrustedAuthority() {
    if (old_) {
      setenv("SSL_CERT_FILE", old_->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }

 private:
  // Without a value when the variable was unset, which is not the same as set to an empty string;
  // the destructor restores either state.
  std::optional<std::string> old_;
};

// Lines of the following batches until one satisfies `wanted`; all of them, in order.
std::vector<std::string> lines_until(ClientHarness& client,
                                     const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> lines;
  while (auto batch = client.next_batch()) {
    lines.insert(lines.end(), batch->begin(), batch->end());
    for (const auto& line : *batch) {
      // The whole batch is already in `lines`, so lines behind the wanted one are returned too. A
      // check of back() thus also shows that nothing followed it in that batch.
      if (wanted(line)) return lines;
    }
  }
  // Marks the test as failed but lets it run on, so the result may be empty.
  ADD_FAILURE() << "the awaited line never came";
  return lines;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(ClientNetworkWithTestServer, PlaysASessionOverTlsAndHearsTheGoodbyeAsWanted) {
  // Declared before the server so that it is destroyed after it: the child writes its certificates
  // and record here.
  TempDir dir;
  MooServer server(dir.path());
  ClientHarness client([&] {
    ClientHarness::Options options;
    options.host = "localhost";
    options.port = server.plain();
    options.ssl_port = server.tls();
    return options;
  }());
  // Has to be in place before connect(), when the server's certificate is checked against its own
  // authority.
  TrustedAuthority trust(server.ca());

  client.net().connect();
  ASSERT_TRUE(client.net().connected());
  EXPECT_TRUE(client.net().is_tls());
  ASSERT_TRUE(client.ui().wait_idle());
  // Both ports were offered; this shows that the TLS one was taken.
  EXPECT_EQ(client.state().current_port, server.tls());

  auto shown =
      lines_until(client, [](const std::string& line) { return line.starts_with("Exits:"); });
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Welcome to the Demo World, a small place to try the client.\n");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "*** Connected ***\n"), shown.end());

  client.net().send_data("say hello there");
  shown = lines_until(client, [](const std::string& line) { return contains(line, "You say"); });
  // The colour codes must come through unchanged.
  EXPECT_EQ(shown.back(), "\x1b[32mYou say, \"hello there\"\x1b[0m\n");

  client.net().send_data("@disconnect");
  ::testing::internal::CaptureStdout();
  shown = lines_until(
      client, [](const std::string& line) { return contains(line, "*** Disconnected ***"); });
  // The connection may go down a little after the marker line is delivered, so this polls.
  // Standard output is captured until then, to include what is printed while hanging up.
  const bool dropped = eventually([&] { return !client.net().connected(); });
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // These checks wait until the capture has ended, as gtest reports failures on standard output
  // too.
  EXPECT_EQ(shown.back(), "*** Disconnected ***\n");
  EXPECT_TRUE(dropped);
  EXPECT_EQ(client.intentional_disconnects.load(), 1);
  EXPECT_EQ(printed.find("Broken receive_data."), std::string::npos);
  EXPECT_TRUE(client.no_batch_pending());

  const std::string recorded = server.recorded();
  // Compares raw text, so the space after the colon must match the way the server writes its JSON.
  EXPECT_TRUE(contains(recorded, "\"line\": \"#$#client_network_lag\"")) << recorded;
  EXPECT_TRUE(contains(recorded, "\"line\": \"say hello there\"")) << recorded;
}

}  // namespace
}  // namespace quorinth::testing
