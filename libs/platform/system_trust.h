#pragma once
// Makes the client's TLS connections trust what the operating system trusts where OpenSSL's
// default paths do not reach it (the Windows root store). Called once at start-up.

namespace quorinth::platform {

void install_system_trust();

}  // namespace quorinth::platform
