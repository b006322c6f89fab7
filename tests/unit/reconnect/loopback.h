#pragma once
// Loopback endpoints for the internet probe: one that accepts, one that refuses, one that never
// answers. Nothing here leaves the machine.

#include <asio.hpp>
#include <thread>

namespace quorinth::testing {

inline asio::ip::tcp::endpoint loopback(int port = 0) {
  return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)};
}

// Accepts every connection and closes it at once, for as long as it lives.
class Listener {
 public:
  Listener() : acceptor_(io_, loopback()) {
    accept_next();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Listener() {
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void accept_next() {
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket) {
      if (!error) accept_next();
    });
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// A listener that never accepts and whose queue of waiting connections is full: new
// connection requests are dropped without an answer, as by a host that stays silent.
class SilentListener {
 public:
  SilentListener() : acceptor_(io_), filler_(io_) {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind(loopback());
    acceptor_.listen(0);
    filler_.connect(loopback(port()));
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket filler_;
};

// A port on which nothing listens.
inline int closed_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, loopback());
  return probe.local_endpoint().port();
}

}  // namespace quorinth::testing
