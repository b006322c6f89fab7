#pragma once
// Certificates the operating system trusts that OpenSSL's default paths do not see: on Windows
// the root store lives in the system, not in files. The system layer registers a reader once
// at start-up; every TLS connection then trusts what it gives besides the default paths.
//
// Threads: set at start-up before any connection; read from the connection threads.

#include <cstdint>
#include <functional>
#include <vector>

namespace quorinth {

// One certificate, DER-encoded.
using DerCertificate = std::vector<std::uint8_t>;
using SystemRootsReader = std::function<std::vector<DerCertificate>()>;

void set_system_roots_reader(SystemRootsReader reader);
// What the reader gives, read once and kept; empty without a reader or when it fails.
std::vector<DerCertificate> system_root_certificates();

}  // namespace quorinth
