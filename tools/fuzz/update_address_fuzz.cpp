// Random text as the address an update line or a redirect names. An address the check lets
// through is https, has no blank or control character and no user information, and names the
// one allowed host.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/update_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> allowed = {"updates.test"};
  if (quorinth::update_address_refusal(url, allowed)) return 0;
  std::string lowered = url;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!lowered.starts_with("https://")) std::abort();
  if (std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
      })) {
    std::abort();
  }
  // The authority ends at the first "/", "?" or "#" after the scheme.
  const std::string rest = lowered.substr(8);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) std::abort();
  // What is left once a port is taken off is the allowed host, in some spelling curl accepts.
  const auto colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  if (host.find("updates.test") == std::string::npos) std::abort();
  return 0;
}
