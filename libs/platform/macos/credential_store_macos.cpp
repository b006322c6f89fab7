/*
 * Keeps one secret per session as a generic password in the macOS Keychain. Reading, writing and
 * removing all start from the same query, which pairs a fixed service name with the session as the
 * account, so they address the same item. Core Foundation objects are held in a small owner that
 * releases them on every return path, and a failed status is turned into readable text for the
 * caller.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace quorinth::platform {
namespace {

// Part of each item's key: with another value here, items already stored would no longer be found.
constexpr const char* kService = "Quorinth";

// Owns one Core Foundation reference.
template <class T>
class CfRef {
 public:
  explicit CfRef(T ref = nullptr) : ref_(ref) {}
  // CFRelease crashes on null, so an empty or moved-from holder has to skip it.
  ~CfRef() {
    if (ref_ != nullptr) CFRelease(ref_);
  }
  CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  CfRef& operator=(CfRef&&) = delete;
  T get() const { return ref_; }
  // For calls that hand back a reference the caller must release. The holder has to be empty,
  // since a reference already in it would be overwritten without a release.
  T* out() { return &ref_; }

 private:
  T ref_;
};

CfRef<CFStringRef> cf_string(std::string_view text) {
  return CfRef<CFStringRef>(
      CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                              static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string describe(OSStatus status) {
  std::string text = "Keychain error " + std::to_string(status);
  // The number is already in the text, so the error stays usable when the system has no message or
  // the message does not fit the buffer.
  CfRef<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
  if (message.get() != nullptr) {
    char buffer[512];
    if (CFStringGetCString(message.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
      text += ": ";
      text += buffer;
    }
  }
  return text;
}

// The query that names one session's item.
CfRef<CFMutableDictionaryRef> item_query(std::string_view session) {
  CfRef<CFMutableDictionaryRef> query(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // The dictionary's callbacks retain what is put in, so both strings may be released when this
  // function returns.
  CfRef<CFStringRef> service = cf_string(kService);
  CfRef<CFStringRef> account = cf_string(session);
  CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
  CFDictionarySetValue(query.get(), kSecAttrService, service.get());
  CFDictionarySetValue(query.get(), kSecAttrAccount, account.get());
  return query;
}

class KeychainStore final : public CredentialStore {
 public:
  CredentialLookup get(std::string_view session) override {
    CredentialLookup out;
    auto query = item_query(session);
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CfRef<CFTypeRef> data;
    const OSStatus status = SecItemCopyMatching(query.get(), data.out());
    // A missing item is an ordinary answer, not an error: the result goes back with its initial
    // status and no error text.
    if (status == errSecItemNotFound) return out;
    if (status != errSecSuccess || data.get() == nullptr ||
        CFGetTypeID(data.get()) != CFDataGetTypeID()) {
      out.status = CredentialLookup::Status::failed;
      out.error = describe(status);
      return out;
    }
    const auto bytes = static_cast<CFDataRef>(data.get());
    out.status = CredentialLookup::Status::found;
    // Copied by length while the data is still held, so zero bytes inside the secret survive.
    out.secret.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                      static_cast<std::size_t>(CFDataGetLength(bytes)));
    return out;
  }

  bool set(std::string_view session, std::string_view secret, std::string& error) override {
    CfRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(secret.data()),
                                       static_cast<CFIndex>(secret.size())));
    auto query = item_query(session);
    CfRef<CFMutableDictionaryRef> change(CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(change.get(), kSecValueData, data.get());
    // Updating comes first because adding an item that already exists fails as a duplicate. Only
    // when nothing was there does the query, completed with the secret, serve to add it.
    OSStatus status = SecItemUpdate(query.get(), change.get());
    if (status == errSecItemNotFound) {
      CFDictionarySetValue(query.get(), kSecValueData, data.get());
      status = SecItemAdd(query.get(), nullptr);
    }
    if (status == errSecSuccess) return true;
    error = describe(status);
    return false;
  }

  bool remove(std::string_view session, std::string& error) override {
    auto query = item_query(session);
    const OSStatus status = SecItemDelete(query.get());
    // An item that is already gone counts as removed, so a repeated call succeeds.
    if (status == errSecSuccess || status == errSecItemNotFound) return true;
    error = describe(status);
    return false;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<KeychainStore>();
}

}  // namespace quorinth::platform
