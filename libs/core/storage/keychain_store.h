#pragma once
// The session log-in lines in the macOS Keychain: one generic password per session, under the
// client's service name and the session identifier as its account. The system layer makes the
// Security framework's calls; what their answers mean for the session code is decided here.
// Calls come from the interface thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/credential_store.h"

namespace quorinth {

// The Security framework's result codes that the store tells apart.
inline constexpr std::int32_t KEYCHAIN_SUCCESS = 0;
inline constexpr std::int32_t KEYCHAIN_ITEM_NOT_FOUND = -25300;

class KeychainCalls {
 public:
  virtual ~KeychainCalls() = default;
  struct Match {
    std::int32_t status = KEYCHAIN_ITEM_NOT_FOUND;
    // The item's data; nothing when the answer held no data.
    std::optional<std::string> data;
  };
  // The one generic password of this service and account, with its data.
  virtual Match copy_matching(std::string_view service, std::string_view account) = 0;
  // Replaces the data of the existing item.
  virtual std::int32_t update(std::string_view service, std::string_view account,
                              std::string_view data) = 0;
  virtual std::int32_t add(std::string_view service, std::string_view account,
                           std::string_view data) = 0;
  virtual std::int32_t remove(std::string_view service, std::string_view account) = 0;
  // The system's words for a result code; empty when it has none.
  virtual std::string message_for(std::int32_t status) = 0;
};

inline constexpr std::string_view KEYCHAIN_SERVICE = "Quorinth";

std::unique_ptr<CredentialStore> make_keychain_store(std::unique_ptr<KeychainCalls> calls,
                                                     std::string service = std::string(KEYCHAIN_SERVICE));

}  // namespace quorinth
