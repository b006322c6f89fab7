#pragma once
// The project's loopback https server for update archives, run as a separate process, and the
// test authority made for it, trusted through SSL_CERT_FILE while the server lives.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace quorinth::testing {

class HttpsUpdateServer {
 public:
  explicit HttpsUpdateServer(const std::filesystem::path& dir)
      : root_(dir / "served"), record_(dir / "requests.txt") {
    std::filesystem::create_directories(root_);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script =
        std::string(QUORINTH_SOURCE_DIR) + "/tools/test_server/https_update_server.py";
    std::vector<std::string> args = {QUORINTH_PYTHON3, script, "--cert-dir",
                                     (dir / "certs").string(), "--root", root_.string(),
                                     "--record", record_.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start the https test server");
    std::string printed;
    std::smatch match;
    const std::regex ready("READY https=(\\d+) ca=(\\S+)\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::regex_search(printed, match, ready)) {
      pollfd entry{out[0], POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || poll(&entry, 1, 100) < 0) break;
      char buffer[256];
      const ssize_t got = entry.revents ? read(out[0], buffer, sizeof buffer) : 0;
      if (entry.revents && got <= 0) break;
      printed.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    }
    close(out[0]);
    if (match.empty()) throw std::runtime_error("the https test server did not start: " + printed);
    port_ = std::stoi(match[1]);
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ca_ = old;
    setenv("SSL_CERT_FILE", std::string(match[2]).c_str(), 1);
  }

  ~HttpsUpdateServer() {
    if (old_ca_) {
      setenv("SSL_CERT_FILE", old_ca_->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + "/" + path;
  }
  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  std::string requests() const {
    return std::filesystem::exists(record_) ? read_file(record_) : std::string();
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path root_;
  std::filesystem::path record_;
  int port_ = 0;
  std::optional<std::string> old_ca_;
};

}  // namespace quorinth::testing
