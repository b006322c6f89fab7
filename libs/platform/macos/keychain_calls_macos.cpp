// The Security framework's calls for the Keychain store; what their answers mean is decided in
// core/storage/keychain_store.cpp.

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string>
#include <utility>

#include "core/storage/keychain_store.h"
#include "platform/credential_store.h"

namespace quorinth::platform {
namespace {

// Owns one Core Foundation reference.
template <class T>
class CfRef {
 public:
  explicit CfRef(T ref = nullptr) : ref_(ref) {}
  ~CfRef() {
    if (ref_ != nullptr) CFRelease(ref_);
  }
  CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  CfRef& operator=(CfRef&&) = delete;
  T get() const { return ref_; }
  T* out() { return &ref_; }

 private:
  T ref_;
};

CfRef<CFStringRef> cf_string(std::string_view text) {
  return CfRef<CFStringRef>(
      CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                              static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

CfRef<CFDataRef> cf_data(std::string_view bytes) {
  return CfRef<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                       static_cast<CFIndex>(bytes.size())));
}

CfRef<CFMutableDictionaryRef> new_dictionary() {
  return CfRef<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The query that names one generic password.
CfRef<CFMutableDictionaryRef> item_query(std::string_view service, std::string_view account) {
  auto query = new_dictionary();
  CfRef<CFStringRef> service_text = cf_string(service);
  CfRef<CFStringRef> account_text = cf_string(account);
  CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
  CFDictionarySetValue(query.get(), kSecAttrService, service_text.get());
  CFDictionarySetValue(query.get(), kSecAttrAccount, account_text.get());
  return query;
}

class SecurityKeychain final : public KeychainCalls {
 public:
  Match copy_matching(std::string_view service, std::string_view account) override {
    auto query = item_query(service, account);
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CfRef<CFTypeRef> found;
    Match match;
    match.status = SecItemCopyMatching(query.get(), found.out());
    if (found.get() != nullptr && CFGetTypeID(found.get()) == CFDataGetTypeID()) {
      const auto bytes = static_cast<CFDataRef>(found.get());
      match.data.emplace(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                         static_cast<std::size_t>(CFDataGetLength(bytes)));
    }
    return match;
  }

  std::int32_t update(std::string_view service, std::string_view account,
                      std::string_view data) override {
    auto query = item_query(service, account);
    auto change = new_dictionary();
    CfRef<CFDataRef> bytes = cf_data(data);
    CFDictionarySetValue(change.get(), kSecValueData, bytes.get());
    return SecItemUpdate(query.get(), change.get());
  }

  std::int32_t add(std::string_view service, std::string_view account,
                   std::string_view data) override {
    auto item = item_query(service, account);
    CfRef<CFDataRef> bytes = cf_data(data);
    CFDictionarySetValue(item.get(), kSecValueData, bytes.get());
    return SecItemAdd(item.get(), nullptr);
  }

  std::int32_t remove(std::string_view service, std::string_view account) override {
    auto query = item_query(service, account);
    return SecItemDelete(query.get());
  }

  std::string message_for(std::int32_t status) override {
    CfRef<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
    if (message.get() == nullptr) return {};
    char buffer[512];
    if (!CFStringGetCString(message.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
    return buffer;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return make_keychain_store(std::make_unique<SecurityKeychain>());
}

}  // namespace quorinth::platform
