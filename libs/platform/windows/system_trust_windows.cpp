#include "platform/windows/system_trust_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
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

SystemChainVerdict verify_server_chain(const std::vector<DerCertificate>& chain,
                                       const std::string& host) {
  if (chain.empty()) return {false, "no certificate"};
  // The server's certificates go to a store of their own, from which the chain takes the
  // intermediates; the trust comes from the system's stores alone.
  const HCERTSTORE sent =
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (sent == nullptr) return {false, "cannot make a store: " + describe_error(GetLastError())};
  PCCERT_CONTEXT leaf = nullptr;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(sent, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          chain[i].data(), static_cast<DWORD>(chain[i].size()),
                                          CERT_STORE_ADD_ALWAYS, i == 0 ? &added : nullptr)) {
      if (i == 0) {
        CertCloseStore(sent, 0);
        return {false,
                "the server's certificate does not parse: " + describe_error(GetLastError())};
      }
      continue;  // an intermediate that does not parse costs only itself
    }
    if (i == 0) leaf = added;
  }

  LPSTR server_use[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = server_use;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  SystemChainVerdict verdict;
  if (!CertGetCertificateChain(nullptr, leaf, nullptr, sent, &parameters, 0, nullptr, &built)) {
    verdict.reason = "cannot build the chain: " + describe_error(GetLastError());
  } else {
    std::wstring name = widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_policy{};
    ssl_policy.cbSize = sizeof(ssl_policy);
    ssl_policy.dwAuthType = AUTHTYPE_SERVER;
    ssl_policy.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl_policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, built, &policy, &status)) {
      verdict.reason = "cannot check the SSL policy: " + describe_error(GetLastError());
    } else if (status.dwError != 0) {
      verdict.reason = describe_hresult(static_cast<long>(status.dwError));
    } else if (const DWORD errors = built->TrustStatus.dwErrorStatus; errors != 0) {
      // The chain itself must be whole and trusted too: Wine's SSL policy passes a chain that
      // ends without a root.
      char text[64];
      std::snprintf(text, sizeof text, "chain trust status 0x%08lX",
                    static_cast<unsigned long>(errors));
      verdict.reason = text;
    } else {
      verdict.trusted = true;
    }
    CertFreeCertificateChain(built);
  }
  CertFreeCertificateContext(leaf);
  CertCloseStore(sent, 0);
  return verdict;
}

}  // namespace windows

void install_system_trust() {
  set_system_roots_reader(&windows::read_root_store);
  set_system_chain_verifier(&windows::verify_server_chain);
}

}  // namespace quorinth::platform
