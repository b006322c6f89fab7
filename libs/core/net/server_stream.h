#pragma once
// One connected byte stream to the game server: plain TCP, or TLS over TCP verified against the
// system's trusted authorities and the host name. The socket is non-blocking underneath; every
// wait but the reader's is bounded, and shutdown() ends that one.
//
// Threads: one reader (wait_readable, read_some) and any number of writers (write_all) may use
// one stream at once; TLS state is guarded inside. shutdown() may come from any thread while
// another is waiting; the descriptor itself is released only when the last owner lets go, so a
// thread still holding the stream can never touch a descriptor reused by a newer connection.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorinth {

// A failure of the connection itself: refused, unreachable, timed out, reset, or a TLS error.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered TLS but its certificate did not verify (unknown authority, another host
// name, expired): unlike a refused or silent port, someone may be in the middle.
class TlsVerifyError : public StreamError {
 public:
  using StreamError::StreamError;
};

// Every address of the host refused the connection: nothing listens on that port. Unlike any
// other failure, a port that was never opened says nothing about someone in the middle.
class ConnectionRefused : public StreamError {
 public:
  using StreamError::StreamError;
};

class ServerStream {
 public:
  using Seconds = std::chrono::duration<double>;

  // Resolves `host` and tries its addresses in turn, each for at most `timeout`; the TLS form
  // then completes its handshake within `timeout` too. TCP_NODELAY is set. `abort` ends the
  // attempt early when it becomes true. Throws StreamError with the reason (ConnectionRefused
  // when every address refused the TCP connection).
  static std::shared_ptr<ServerStream> connect_plain(const std::string& host, int port,
                                                     Seconds timeout,
                                                     const std::atomic<bool>& abort);
  static std::shared_ptr<ServerStream> connect_tls(const std::string& host, int port,
                                                   Seconds timeout, const std::atomic<bool>& abort);

  ~ServerStream();
  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;

  bool is_tls() const;

  // Waits, with no timer, until a read may give something (data, or the end of the stream) or
  // the stream is shut down; a read after it may still find nothing yet. Data the TLS layer
  // has already decrypted counts, though the socket itself has nothing.
  void wait_readable();

  enum class ReadStatus { data, nothing_yet, closed };
  struct ReadResult {
    ReadStatus status = ReadStatus::nothing_yet;
    std::size_t size = 0;
  };
  // Reads at most `capacity` bytes without waiting. `closed` is the server's end of the stream,
  // with or without a TLS close_notify.
  ReadResult read_some(char* buffer, std::size_t capacity);

  // Sends all of `data`, failing with StreamError when that takes longer than `timeout`.
  void write_all(std::string_view data, Seconds timeout);

  // Shuts the connection down in both directions; waiting readers wake. Never throws.
  void shutdown() noexcept;

 private:
  struct Impl;
  explicit ServerStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorinth
