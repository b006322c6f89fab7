#pragma once
// The server side of connection tests: listeners on 127.0.0.1 that accept real TCP and TLS
// connections, and a test certificate authority made with the openssl command at run time.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorinth::testing {

struct TestPki {
  std::filesystem::path ca_file;                  // the authority the client is told to trust
  std::filesystem::path server_cert, server_key;  // localhost and 127.0.0.1
  std::filesystem::path rogue_cert, rogue_key;    // the same names, unknown authority
  std::filesystem::path wrong_name_cert, wrong_name_key;  // trusted authority, other host
};

// Made once per test process; SSL_CERT_FILE points OpenSSL at its authority.
const TestPki& test_pki();

using std::chrono::milliseconds;
inline constexpr milliseconds kDeadline{10000};

// The server's end of one accepted connection. Used by one test thread.
class Peer {
 public:
  Peer(int fd, SSL* ssl);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void send(std::string_view bytes);
  // The next line the client sent, without its CR LF; nothing when none came in time.
  std::optional<std::string> read_line(milliseconds timeout = kDeadline);
  // Everything the client sends until it closes the connection (or the time is up).
  bool wait_for_close(milliseconds timeout = kDeadline);
  // Hangs up at once; a TLS connection gets no close_notify, as game servers do it.
  void close_abruptly();
  // The server name the client asked for over TLS, empty when none.
  std::string server_name() const;

 private:
  // Appends what arrives within `timeout`; false when the client closed or nothing came.
  bool receive(milliseconds timeout);

  int fd_;
  SSL* ssl_;
  std::string received_;
  bool eof_ = false;
};

class TestServer {
 public:
  struct Tls {
    std::filesystem::path cert;
    std::filesystem::path key;
  };
  // Listens on an ephemeral port of 127.0.0.1; with `tls`, each connection completes a TLS
  // handshake before it counts as accepted.
  explicit TestServer(std::optional<Tls> tls = std::nullopt);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // The next accepted connection, in order.
  std::unique_ptr<Peer> accept(milliseconds timeout = kDeadline);
  // Connections accepted so far (with a completed handshake, for TLS).
  int accepted() const { return accepted_.load(); }

 private:
  void run();

  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::unique_ptr<Peer>> peers_;
  std::thread thread_;
};

// A port that takes the TCP connection and then does not answer with TLS, as a hostile machine
// in the middle might make the game's TLS port behave.
class HostileTlsPort {
 public:
  enum class Behaviour { hang_up, reset, garbage };
  explicit HostileTlsPort(Behaviour behaviour);
  ~HostileTlsPort();
  HostileTlsPort(const HostileTlsPort&) = delete;
  HostileTlsPort& operator=(const HostileTlsPort&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void run();

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A loopback port on which nothing listens: connecting to it is refused.
int closed_port();

// Whether `condition` became true before `timeout`, polling.
template <class Condition>
bool eventually(Condition condition, milliseconds timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// Threads of this process whose name is `name`.
int threads_named(std::string_view name);

}  // namespace quorinth::testing
