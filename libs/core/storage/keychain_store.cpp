#include "core/storage/keychain_store.h"

#include <utility>

namespace quorinth {
namespace {

class KeychainStore final : public CredentialStore {
 public:
  KeychainStore(std::unique_ptr<KeychainCalls> calls, std::string service)
      : calls_(std::move(calls)), service_(std::move(service)) {}

  CredentialLookup get(std::string_view session) override {
    CredentialLookup out;
    const auto match = calls_->copy_matching(service_, session);
    if (match.status == KEYCHAIN_ITEM_NOT_FOUND) return out;
    if (match.status != KEYCHAIN_SUCCESS || !match.data) {
      out.status = CredentialLookup::Status::failed;
      out.error = describe(match.status);
      return out;
    }
    out.status = CredentialLookup::Status::found;
    out.secret = *match.data;
    return out;
  }

  bool set(std::string_view session, std::string_view secret, std::string& error) override {
    // Changing the item in place keeps the access rights the player may have given it.
    std::int32_t status = calls_->update(service_, session, secret);
    if (status == KEYCHAIN_ITEM_NOT_FOUND) status = calls_->add(service_, session, secret);
    if (status == KEYCHAIN_SUCCESS) return true;
    error = describe(status);
    return false;
  }

  bool remove(std::string_view session, std::string& error) override {
    const std::int32_t status = calls_->remove(service_, session);
    if (status == KEYCHAIN_SUCCESS || status == KEYCHAIN_ITEM_NOT_FOUND) return true;
    error = describe(status);
    return false;
  }

 private:
  // Only the code and the system's words: never anything of the secret.
  std::string describe(std::int32_t status) {
    std::string text = "Keychain error " + std::to_string(status);
    if (status == KEYCHAIN_SUCCESS) return text + ": the answer held no data";
    const std::string words = calls_->message_for(status);
    if (!words.empty()) text += ": " + words;
    return text;
  }

  std::unique_ptr<KeychainCalls> calls_;
  std::string service_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_keychain_store(std::unique_ptr<KeychainCalls> calls,
                                                     std::string service) {
  return std::make_unique<KeychainStore>(std::move(calls), std::move(service));
}

}  // namespace quorinth
