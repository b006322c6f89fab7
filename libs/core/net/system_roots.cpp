#include "core/net/system_roots.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/logs/error_log.h"

namespace quorinth {
namespace {

std::mutex roots_mutex;
SystemRootsReader roots_reader;
std::optional<std::vector<DerCertificate>> roots_read;
SystemChainVerifier chain_verifier;

}  // namespace

void set_system_roots_reader(SystemRootsReader reader) {
  std::lock_guard lock(roots_mutex);
  roots_reader = std::move(reader);
  roots_read.reset();
}

std::vector<DerCertificate> system_root_certificates() {
  std::lock_guard lock(roots_mutex);
  if (roots_read) return *roots_read;
  std::vector<DerCertificate> found;
  if (roots_reader) {
    try {
      found = roots_reader();
    } catch (const std::exception& e) {
      log_client_error(std::string("Reading the system's trusted roots failed: ") + e.what(),
                       "system_root_certificates");
    }
  }
  roots_read = found;
  return found;
}

void set_system_chain_verifier(SystemChainVerifier verifier) {
  std::lock_guard lock(roots_mutex);
  chain_verifier = std::move(verifier);
}

std::optional<SystemChainVerdict> verify_chain_with_system(const std::vector<DerCertificate>& chain,
                                                           const std::string& host) {
  SystemChainVerifier verifier;
  {
    std::lock_guard lock(roots_mutex);
    verifier = chain_verifier;
  }
  if (!verifier) return std::nullopt;
  try {
    return verifier(chain, host);
  } catch (const std::exception& e) {
    return SystemChainVerdict{false, e.what()};
  }
}

}  // namespace quorinth
