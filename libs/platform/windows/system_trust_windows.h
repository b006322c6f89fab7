#pragma once

#include <string>
#include <vector>

#include "core/net/system_roots.h"

namespace quorinth::platform::windows {

// Every certificate of the system's "ROOT" store, DER-encoded. Throws when the store cannot
// be opened.
std::vector<DerCertificate> read_root_store();

// Windows' own verdict on a server's certificates (its own first, then those it sent) for
// `host`: the chain Windows builds, fetching what it lacks as it does for its own programs,
// and the SSL policy for a server of that name or address.
SystemChainVerdict verify_server_chain(const std::vector<DerCertificate>& chain,
                                       const std::string& host);

}  // namespace quorinth::platform::windows
