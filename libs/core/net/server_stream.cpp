#include "core/net/server_stream.h"

#include "core/net/system_roots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/net/name_lookup.h"
#include "core/net/socket_system.h"

namespace quorinth {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = ServerStream::Seconds;

// A certificate that does not parse, or one the store already holds, is skipped: one bad
// entry in the system's store must not cost the others.
void add_system_roots(X509_STORE* store) {
  for (const auto& der : system_root_certificates()) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
  ERR_clear_error();
}

DerCertificate der_of(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int size = i2d_X509(certificate, &bytes);
  DerCertificate der(bytes, bytes + (size > 0 ? size : 0));
  OPENSSL_free(bytes);
  return der;
}

// What a handshake's verification needs to know of its connection.
struct VerifyTarget {
  std::string host;
  std::string system_refusal;  // the system's reason when it was asked and said no
};

// OpenSSL's own verification first. Only when it cannot find an issuer does the system judge
// the chain and the host, and its answer holds either way.
int verify_or_ask_system(X509_STORE_CTX* store, void* arg) {
  const int verified = X509_verify_cert(store);
  if (verified == 1) return 1;
  const int error = X509_STORE_CTX_get_error(store);
  if (error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY &&
      error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT &&
      error != X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE) {
    return verified;
  }
  auto& target = *static_cast<VerifyTarget*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf == nullptr) return verified;
  std::vector<DerCertificate> chain{der_of(leaf)};
  if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store)) {
    for (int i = 0; i < sk_X509_num(sent); ++i) {
      X509* certificate = sk_X509_value(sent, i);
      if (X509_cmp(certificate, leaf) != 0) chain.push_back(der_of(certificate));
    }
  }
  const auto verdict = verify_chain_with_system(chain, target.host);
  if (!verdict) return verified;
  if (!verdict->trusted) {
    target.system_refusal = verdict->reason;
    return verified;
  }
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// Waits are cut into slices of this length so that an abort request is noticed quickly.
constexpr auto SLICE = std::chrono::milliseconds(100);

// Waits until `fd` is ready for `events` (POLLIN and/or POLLOUT) or `timeout` passes. True when
// ready; an error or hang-up counts as ready, so the next read or write reports it.
bool wait_socket(asio::ip::tcp::socket::native_handle_type fd, short events,
                 std::chrono::milliseconds timeout) {
  const int result = poll_socket(static_cast<std::uintptr_t>(fd), events, timeout);
  if (result > 0) return true;
  if (result == 0) return false;
  const std::error_code error = last_socket_error();
  if (error == std::errc::interrupted) return false;
  throw StreamError(error.message());
}

std::chrono::milliseconds until(Clock::time_point deadline, std::chrono::milliseconds cap) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), cap);
}

std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Why a TLS call failed, in words a developer reading the error log can act on.
std::string tls_failure(SSL* ssl, int ssl_error, const std::error_code& socket_error,
                        const std::string& system_refusal = {}) {
  switch (ssl_error) {
    case SSL_ERROR_SSL: {
      const long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK) {
        ERR_clear_error();
        std::string why =
            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
        if (!system_refusal.empty()) why += "; the system's verdict: " + system_refusal;
        return why;
      }
      return openssl_reason();
    }
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      if (socket_error) return socket_error.message();
      return "EOF occurred in violation of protocol";
    case SSL_ERROR_ZERO_RETURN:
      return "TLS connection closed by the server";
    default:
      return "TLS error " + std::to_string(ssl_error) + ": " + openssl_reason();
  }
}

}  // namespace

struct ServerStream::Impl {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  VerifyTarget verify_target;
  // Serialises every call into the TLS state (and the socket object); never held while waiting.
  std::mutex io_mutex;
  // A TLS read may need to send before it can go on; then the reader waits for writability.
  bool read_wants_write = false;
  bool shut_down = false;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
    if (context != nullptr) SSL_CTX_free(context);
    asio::error_code ignored;
    socket.close(ignored);
  }

  asio::ip::tcp::socket::native_handle_type fd() { return socket.native_handle(); }

  void connect(const std::string& host, int port, Seconds timeout, const std::atomic<bool>& abort) {
    NameLookup lookup = lookup_host(host, std::to_string(port), timeout, &abort);
    if (lookup.error == asio::error::operation_aborted) {
      throw StreamError("connection attempt abandoned");
    }
    if (lookup.error) throw StreamError(lookup.error.message());
    const auto& endpoints = lookup.endpoints;
    if (endpoints.empty()) throw StreamError("no address for " + host);
    asio::error_code error;
    bool all_refused = true;
    const auto per_address = std::chrono::duration_cast<Clock::duration>(timeout);
    for (const auto& entry : endpoints) {
      asio::ip::tcp::socket candidate(io);
      bool done = false;
      asio::error_code result;
      candidate.async_connect(entry.endpoint(), [&](const asio::error_code& outcome) {
        done = true;
        result = outcome;
      });
      const auto deadline = Clock::now() + per_address;
      while (!done && !abort.load() && Clock::now() < deadline) {
        io.restart();
        io.run_for(until(deadline, SLICE));
      }
      if (!done) {
        asio::error_code ignored;
        candidate.close(ignored);
        io.restart();
        io.run();
        result = abort.load() ? asio::error::operation_aborted : asio::error::timed_out;
      }
      if (abort.load()) throw StreamError("connection attempt abandoned");
      if (!result) {
        socket = std::move(candidate);
        socket.set_option(asio::ip::tcp::no_delay(true), error);
        if (!error) socket.non_blocking(true, error);
        if (error) throw StreamError(error.message());
        return;
      }
      error = result;
      all_refused = all_refused && result == asio::error::connection_refused;
    }
    if (all_refused) throw ConnectionRefused(error.message());
    throw StreamError(error.message());
  }

  void start_tls(const std::string& host, Seconds timeout, const std::atomic<bool>& abort) {
    context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) throw StreamError(openssl_reason());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Game servers close TLS without a close_notify; that is their normal way of hanging up.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    verify_target.host = host;
    SSL_CTX_set_cert_verify_callback(context, &verify_or_ask_system, &verify_target);
    if (SSL_CTX_set_default_verify_paths(context) != 1) throw StreamError(openssl_reason());
    add_system_roots(SSL_CTX_get_cert_store(context));
    ssl = SSL_new(context);
    if (ssl == nullptr) throw StreamError(openssl_reason());
    if (SSL_set_fd(ssl, static_cast<int>(fd())) != 1) throw StreamError(openssl_reason());

    asio::error_code not_ip;
    asio::ip::make_address(host, not_ip);
    if (!not_ip) {
      // An address literal is checked against the certificate's IP entries and, as TLS
      // requires, not sent as a server name.
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
        throw StreamError(openssl_reason());
      }
    } else {
      if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
          SSL_set1_host(ssl, host.c_str()) != 1) {
        throw StreamError(openssl_reason());
      }
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (true) {
      ERR_clear_error();
      const int result = SSL_connect(ssl);
      if (result == 1) return;
      const std::error_code socket_error = last_socket_error();
      const int ssl_error = SSL_get_error(ssl, result);
      short events = 0;
      if (ssl_error == SSL_ERROR_WANT_READ) {
        events = POLLIN;
      } else if (ssl_error == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else if (ssl_error == SSL_ERROR_SSL && SSL_get_verify_result(ssl) != X509_V_OK) {
        throw TlsVerifyError(
            tls_failure(ssl, ssl_error, socket_error, verify_target.system_refusal));
      } else {
        throw StreamError(tls_failure(ssl, ssl_error, socket_error));
      }
      if (abort.load()) throw StreamError("connection attempt abandoned");
      if (Clock::now() >= deadline) throw StreamError("TLS handshake timed out");
      wait_socket(fd(), events, until(deadline, SLICE));
    }
  }
};

ServerStream::ServerStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServerStream::~ServerStream() = default;

std::shared_ptr<ServerStream> ServerStream::connect_plain(const std::string& host, int port,
                                                          Seconds timeout,
                                                          const std::atomic<bool>& abort) {
  auto impl = std::make_unique<Impl>();
  impl->connect(host, port, timeout, abort);
  return std::shared_ptr<ServerStream>(new ServerStream(std::move(impl)));
}

std::shared_ptr<ServerStream> ServerStream::connect_tls(const std::string& host, int port,
                                                        Seconds timeout,
                                                        const std::atomic<bool>& abort) {
  auto impl = std::make_unique<Impl>();
  impl->connect(host, port, timeout, abort);
  impl->start_tls(host, timeout, abort);
  return std::shared_ptr<ServerStream>(new ServerStream(std::move(impl)));
}

bool ServerStream::is_tls() const { return impl_->ssl != nullptr; }

void ServerStream::wait_readable() {
  auto kind = asio::socket_base::wait_read;
  {
    std::lock_guard lock(impl_->io_mutex);
    if (impl_->shut_down) return;
    if (impl_->ssl != nullptr) {
      if (SSL_pending(impl_->ssl) > 0) return;
      if (impl_->read_wants_write) kind = asio::socket_base::wait_write;
    }
    impl_->socket.async_wait(kind, [](const asio::error_code&) {});
  }
  // One completed handler ends the wait: the socket's readiness, or the one shutdown() posts.
  // A connection that stays silent thus keeps this thread asleep.
  impl_->io.restart();
  impl_->io.run_one();
}

ServerStream::ReadResult ServerStream::read_some(char* buffer, std::size_t capacity) {
  std::lock_guard lock(impl_->io_mutex);
  if (impl_->ssl == nullptr) {
    asio::error_code error;
    const std::size_t got = impl_->socket.read_some(asio::buffer(buffer, capacity), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return {};
    if (error == asio::error::eof) return {ReadStatus::closed, 0};
    if (error) throw StreamError(error.message());
    return {ReadStatus::data, got};
  }
  impl_->read_wants_write = false;
  ERR_clear_error();
  std::size_t got = 0;
  const int result = SSL_read_ex(impl_->ssl, buffer, capacity, &got);
  if (result == 1) return {ReadStatus::data, got};
  const std::error_code socket_error = last_socket_error();
  const int ssl_error = SSL_get_error(impl_->ssl, result);
  switch (ssl_error) {
    case SSL_ERROR_ZERO_RETURN:
      return {ReadStatus::closed, 0};
    case SSL_ERROR_WANT_READ:
      return {};
    case SSL_ERROR_WANT_WRITE:
      impl_->read_wants_write = true;
      return {};
    default:
      throw StreamError(tls_failure(impl_->ssl, ssl_error, socket_error));
  }
}

void ServerStream::write_all(std::string_view data, Seconds timeout) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  while (!data.empty()) {
    short wait_for = POLLOUT;
    {
      std::lock_guard lock(impl_->io_mutex);
      if (impl_->ssl == nullptr) {
        asio::error_code error;
        const std::size_t sent =
            impl_->socket.write_some(asio::buffer(data.data(), data.size()), error);
        if (!error) {
          data.remove_prefix(sent);
          continue;
        }
        if (error != asio::error::would_block && error != asio::error::try_again) {
          throw StreamError(error.message());
        }
      } else {
        ERR_clear_error();
        std::size_t sent = 0;
        const int result = SSL_write_ex(impl_->ssl, data.data(), data.size(), &sent);
        if (result == 1) {
          data.remove_prefix(sent);
          continue;
        }
        const std::error_code socket_error = last_socket_error();
        const int ssl_error = SSL_get_error(impl_->ssl, result);
        if (ssl_error == SSL_ERROR_WANT_READ) {
          wait_for = POLLIN;
        } else if (ssl_error != SSL_ERROR_WANT_WRITE) {
          throw StreamError(tls_failure(impl_->ssl, ssl_error, socket_error));
        }
      }
    }
    if (Clock::now() >= deadline) throw StreamError("The write operation timed out");
    wait_socket(impl_->fd(), wait_for, until(deadline, SLICE));
  }
}

void ServerStream::shutdown() noexcept {
  try {
    std::lock_guard lock(impl_->io_mutex);
    impl_->shut_down = true;
    asio::error_code ignored;
    impl_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    // Not every system reports a shut-down socket as readable to a waiting reader.
    asio::post(impl_->io, [] {});
  } catch (...) {
    // Shutting down is best effort; the descriptor is closed with the last owner anyway.
  }
}

}  // namespace quorinth
