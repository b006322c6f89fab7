#pragma once

#include <vector>

#include "core/net/system_roots.h"

namespace quorinth::platform::windows {

// Every certificate of the system's "ROOT" store, DER-encoded. Throws when the store cannot
// be opened.
std::vector<DerCertificate> read_root_store();

}  // namespace quorinth::platform::windows
