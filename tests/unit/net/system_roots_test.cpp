#include "core/net/system_roots.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "core/net/server_stream.h"
#include "loopback_server.h"

namespace quorinth::testing {
namespace {

DerCertificate der_of(const std::filesystem::path& pem) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pem.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  X509* certificate = PEM_read_X509(file.get(), nullptr, nullptr, nullptr);
  if (certificate == nullptr) return {};
  unsigned char* bytes = nullptr;
  const int size = i2d_X509(certificate, &bytes);
  DerCertificate der(bytes, bytes + (size > 0 ? size : 0));
  OPENSSL_free(bytes);
  X509_free(certificate);
  return der;
}

// The authority of the "rogue" server is in no file OpenSSL reads: only a system store that
// holds it, as the Windows root store holds a public one, makes the server trusted.
TEST(system_roots, a_root_held_only_by_the_system_store_makes_its_servers_trusted) {
  // As the client's connection does: a peer that hangs up mid-handshake must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const auto& pki = test_pki();
  const auto rogue_ca = der_of(pki.rogue_cert.parent_path() / "rogue-ca.pem");
  ASSERT_FALSE(rogue_ca.empty());
  TestServer server(TestServer::Tls{pki.rogue_cert, pki.rogue_key});
  const std::atomic<bool> abort{false};

  set_system_roots_reader({});
  EXPECT_THROW(ServerStream::connect_tls("localhost", server.port(), ServerStream::Seconds(10),
                                         abort),
               StreamError);

  // A store entry OpenSSL cannot parse costs nothing but itself.
  set_system_roots_reader([&] { return std::vector<DerCertificate>{{0x30, 0x01}, rogue_ca}; });
  const auto stream =
      ServerStream::connect_tls("localhost", server.port(), ServerStream::Seconds(10), abort);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->is_tls());
  set_system_roots_reader({});
}

}  // namespace
}  // namespace quorinth::testing
