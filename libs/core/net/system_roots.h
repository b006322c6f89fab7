#pragma once
// Certificates the operating system trusts that OpenSSL's default paths do not see: on Windows
// the root store lives in the system, not in files. The system layer registers a reader once
// at start-up; every TLS connection then trusts what it gives besides the default paths.
//
// Threads: set at start-up before any connection; read from the connection threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorinth {

// One certificate, DER-encoded.
using DerCertificate = std::vector<std::uint8_t>;
using SystemRootsReader = std::function<std::vector<DerCertificate>()>;

void set_system_roots_reader(SystemRootsReader reader);
// What the reader gives, read once and kept; empty without a reader or when it fails.
std::vector<DerCertificate> system_root_certificates();

// The system's own verdict on a server's certificates (the server's first, then the others it
// sent) for the host name or address the client asked for. Asked only when OpenSSL cannot find
// an issuer: Windows adds a root it lacks only while it builds a chain, so a copy of its store
// taken earlier cannot know that root, and the system's answer is trusted instead.
struct SystemChainVerdict {
  bool trusted = false;
  std::string reason;  // why not, for the error log
};
using SystemChainVerifier = std::function<SystemChainVerdict(
    const std::vector<DerCertificate>& chain, const std::string& host)>;

void set_system_chain_verifier(SystemChainVerifier verifier);
// Nothing where the system layer gave no verifier.
std::optional<SystemChainVerdict> verify_chain_with_system(const std::vector<DerCertificate>& chain,
                                                           const std::string& host);

}  // namespace quorinth
