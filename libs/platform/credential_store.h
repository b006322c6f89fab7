#pragma once
// The operating system's per-user credential store for session log-in lines: the Secret
// Service on Linux, the Credential Manager on Windows, the Keychain on macOS. One source file
// per system, chosen by the build. Entries are keyed by session identifier alone.

#include <memory>

#include "core/storage/credential_store.h"

namespace quorinth::platform {

std::unique_ptr<CredentialStore> make_credential_store();

}  // namespace quorinth::platform
