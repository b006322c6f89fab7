#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// windows.h must come first: wincred.h builds on its types.
#include <windows.h>

#include <wincred.h>

#include <string>

#include "platform/credential_store.h"
#include "platform/windows/win_text.h"

namespace quorinth::platform {
namespace {

using windows::widen;

std::wstring target_name(std::string_view session) { return L"Quorinth/session/" + widen(session); }

std::string describe(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = "Credential Manager error " + std::to_string(code);
  if (length > 0 && buffer != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string message(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), message.data(), size, nullptr,
                        nullptr);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    text += ": " + message;
  }
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

class CredentialManagerStore final : public CredentialStore {
 public:
  CredentialLookup get(std::string_view session) override {
    CredentialLookup out;
    PCREDENTIALW credential = nullptr;
    const std::wstring target = target_name(session);
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return out;
      out.status = CredentialLookup::Status::failed;
      out.error = describe(code);
      return out;
    }
    out.status = CredentialLookup::Status::found;
    // The blob holds the line as UTF-8 bytes, as set() wrote it.
    out.secret.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                      credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return out;
  }

  bool set(std::string_view session, std::string_view secret, std::string& error) override {
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      error = "the log-in line is longer than the Credential Manager allows";
      return false;
    }
    std::wstring target = target_name(session);
    std::wstring user = widen(session);
    std::string blob(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    const DWORD code = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (written) return true;
    error = describe(code);
    return false;
  }

  bool remove(std::string_view session, std::string& error) override {
    const std::wstring target = target_name(session);
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return true;
    error = describe(code);
    return false;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace quorinth::platform
