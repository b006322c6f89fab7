#include "core/net/system_roots.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// The system is asked only when OpenSSL finds no issuer, gets what the server sent and the host,
// and its answer holds: yes connects, no fails as before with its reason beside OpenSSL's.
TEST(system_chain_verifier, judges_only_a_chain_whose_issuer_openssl_cannot_find) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto& pki = test_pki();
  set_system_roots_reader({});
  struct Asked {
    std::vector<DerCertificate> chain;
    std::string host;
  };
  std::vector<Asked> asked;
  bool answer = true;
  set_system_chain_verifier([&](const std::vector<DerCertificate>& chain, const std::string& host) {
    asked.push_back({chain, host});
    return SystemChainVerdict{answer, answer ? "" : "CERT_E_UNTRUSTEDROOT"};
  });
  const std::atomic<bool> abort{false};
  const auto connect = [&](const TestServer& server, const std::string& host) {
    return ServerStream::connect_tls(host, server.port(), ServerStream::Seconds(10), abort);
  };

  TestServer unknown_root(TestServer::Tls{pki.rogue_cert, pki.rogue_key});
  const auto trusted = connect(unknown_root, "localhost");
  ASSERT_NE(trusted, nullptr);
  EXPECT_TRUE(trusted->is_tls());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].host, "localhost");
  ASSERT_FALSE(asked[0].chain.empty());
  EXPECT_EQ(asked[0].chain[0], der_of(pki.rogue_cert)) << "the server's own certificate first";

  answer = false;
  try {
    connect(unknown_root, "127.0.0.1");
    ADD_FAILURE() << "connected although the system said no";
  } catch (const TlsVerifyError& e) {
    EXPECT_NE(std::string(e.what()).find("unable to get local issuer certificate"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("the system's verdict: CERT_E_UNTRUSTEDROOT"),
              std::string::npos)
        << e.what();
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].host, "127.0.0.1");

  // A known authority, or a name that does not match, is OpenSSL's to judge alone.
  answer = true;
  TestServer known(TestServer::Tls{pki.server_cert, pki.server_key});
  EXPECT_NE(connect(known, "localhost"), nullptr);
  TestServer wrong_name(TestServer::Tls{pki.wrong_name_cert, pki.wrong_name_key});
  EXPECT_THROW(connect(wrong_name, "localhost"), TlsVerifyError);
  EXPECT_EQ(asked.size(), 2u);
  set_system_chain_verifier({});
}

}  // namespace
}  // namespace quorinth::testing
