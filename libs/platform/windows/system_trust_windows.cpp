#include "platform/windows/system_trust_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <stdexcept>

#include "platform/system_trust.h"
#include "platform/windows/win_text.h"

namespace quorinth::platform {
namespace windows {

std::vector<DerCertificate> read_root_store() {
  const HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    throw std::runtime_error("cannot open the ROOT store: " + describe_error(GetLastError()));
  }
  std::vector<DerCertificate> found;
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    if (certificate->dwCertEncodingType & X509_ASN_ENCODING) {
      found.emplace_back(certificate->pbCertEncoded,
                         certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
  }
  CertCloseStore(store, 0);
  return found;
}

}  // namespace windows

void install_system_trust() { set_system_roots_reader(&windows::read_root_store); }

}  // namespace quorinth::platform
