#pragma once
// Where a batch of received lines came from: the host the connection was made to, and whether
// it was TLS with a certificate that verified. It travels with the batch, so what a line may
// set off is judged by the connection that carried it, even after a reconnect.

#include <string>

namespace quorinth {

struct LineSource {
  std::string host;
  bool verified_tls = false;
};

}  // namespace quorinth
