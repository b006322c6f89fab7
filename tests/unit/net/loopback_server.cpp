#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/app/process.h"
#include "temp_dir.h"

namespace quorinth::testing {
namespace {

void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = run_capture(argv);
  if (!result || result->exit_status != 0) {
    throw std::runtime_error("openssl " + args.front() + " failed");
  }
}

const std::vector<std::string> kEcKey = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};

void make_authority(const std::filesystem::path& dir, const std::string& name) {
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), kEcKey.begin(), kEcKey.end());
  args.insert(args.end(), {"-keyout", (dir / (name + ".key")).string(), "-out",
                           (dir / (name + ".pem")).string(), "-days", "2", "-subj", "/CN=" + name,
                           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(args);
}

void make_server_cert(const std::filesystem::path& dir, const std::string& name,
                      const std::string& authority, const std::string& alt_names) {
  const auto ext = dir / (name + ".ext");
  std::ofstream(ext) << "subjectAltName=" << alt_names
                     << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  std::vector<std::string> args{"req"};
  args.insert(args.end(), kEcKey.begin(), kEcKey.end());
  args.insert(args.end(), {"-keyout", (dir / (name + ".key")).string(), "-out",
                           (dir / (name + ".csr")).string(), "-subj", "/CN=" + name});
  openssl(args);
  openssl({"x509", "-req", "-in", (dir / (name + ".csr")).string(), "-CA",
           (dir / (authority + ".pem")).string(), "-CAkey", (dir / (authority + ".key")).string(),
           "-CAcreateserial", "-out", (dir / (name + ".pem")).string(), "-days", "2", "-extfile",
           ext.string()});
}

TestPki build_pki() {
  static TempDir dir;
  const auto& d = dir.path();
  make_authority(d, "test-ca");
  make_authority(d, "rogue-ca");
  make_server_cert(d, "server", "test-ca", "DNS:localhost,IP:127.0.0.1");
  make_server_cert(d, "rogue", "rogue-ca", "DNS:localhost,IP:127.0.0.1");
  make_server_cert(d, "wrong-name", "test-ca", "DNS:elsewhere.invalid,IP:192.0.2.1");
  TestPki pki{d / "test-ca.pem", d / "server.pem",     d / "server.key",    d / "rogue.pem",
              d / "rogue.key",   d / "wrong-name.pem", d / "wrong-name.key"};
  setenv("SSL_CERT_FILE", pki.ca_file.c_str(), 1);
  return pki;
}

void set_timeouts(int fd, milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int loopback_listener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

const TestPki& test_pki() {
  static const TestPki pki = build_pki();
  return pki;
}

Peer::Peer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

Peer::~Peer() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

void Peer::send(std::string_view bytes) {
  if (ssl_ != nullptr) {
    if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
      throw std::runtime_error("SSL_write failed");
    }
    return;
  }
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool Peer::receive(milliseconds timeout) {
  if (eof_ || fd_ < 0) return false;
  if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
  }
  char buffer[4096];
  const int got = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                                  : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
  if (got <= 0) {
    if (ssl_ != nullptr) {
      const int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_WANT_READ) return true;  // a record without application data
    }
    eof_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> Peer::read_line(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto end = received_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = received_.substr(0, end);
      received_.erase(0, end + 2);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (!receive(left) && eof_)) return std::nullopt;
  }
}

bool Peer::wait_for_close(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    receive(left);
  }
  return true;
}

void Peer::close_abruptly() {
  if (fd_ < 0) return;
  // Unread input would turn the close into a reset; drain it so the client sees a plain end.
  char buffer[4096];
  while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
  ::close(fd_);
  fd_ = -1;
}

std::string Peer::server_name() const {
  if (ssl_ == nullptr) return {};
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name != nullptr ? name : "";
}

TestServer::TestServer(std::optional<Tls> tls) {
  listener_ = loopback_listener(port_);
  if (tls) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(context_, tls->cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("cannot load the test server certificate");
    }
  }
  thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
  peers_.clear();
  if (context_ != nullptr) SSL_CTX_free(context_);
}

void TestServer::run() {
  while (!stop_.load()) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    set_timeouts(fd, milliseconds(5000));
    SSL* ssl = nullptr;
    if (context_ != nullptr) {
      ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {  // the client refused us, as it should some certificates
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
        continue;
      }
    }
    std::lock_guard lock(mutex_);
    peers_.push_back(std::make_unique<Peer>(fd, ssl));
    accepted_.fetch_add(1);
    arrived_.notify_all();
  }
}

std::unique_ptr<Peer> TestServer::accept(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !peers_.empty(); })) return nullptr;
  auto peer = std::move(peers_.front());
  peers_.pop_front();
  return peer;
}

HostileTlsPort::HostileTlsPort(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = loopback_listener(port_);
  thread_ = std::thread([this] { run(); });
}

HostileTlsPort::~HostileTlsPort() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void HostileTlsPort::run() {
  while (!stop_.load()) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    switch (behaviour_) {
      case Behaviour::hang_up:
        break;
      case Behaviour::reset: {
        // Closing with a zero linger time sends a reset instead of an orderly end.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
      }
      case Behaviour::garbage: {
        const char text[] = "220 Welcome to the plain old service\r\n";
        (void)::send(fd, text, sizeof text - 1, MSG_NOSIGNAL);
        break;
      }
    }
    ::close(fd);
  }
}

int closed_port() {
  int port = 0;
  ::close(loopback_listener(port));
  return port;
}

int threads_named(std::string_view name) {
  int count = 0;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

}  // namespace quorinth::testing
