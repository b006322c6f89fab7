#include "core/update/update_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quorinth {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string comparable_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::string> update_address_refusal(std::string_view url,
                                                  const std::vector<std::string>& allowed_hosts) {
  const std::string insecure = "only secure (https) update addresses are accepted";
  const std::string malformed = "the update address is malformed";
  // curl also takes "https:/host", "https:///host" and other loose spellings, and rewrites
  // some hosts (numbers in other bases). The address must say plainly what curl will contact:
  // its authority, as written, is the host curl reads, with at most a port after it.
  std::string lowered(url);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!lowered.starts_with("https://")) return insecure;
  // Blanks and control characters have no place in an address; some parsers would skip them.
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      })) {
    return malformed;
  }
  const std::string_view after_scheme = std::string_view(lowered).substr(8);
  const std::string_view authority = after_scheme.substr(0, after_scheme.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return std::string("update addresses may not carry a user name or password");
  }
  if (authority.empty() || authority.find('\\') != std::string_view::npos) return malformed;
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) return std::string("cannot read the update address");
  if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return malformed;
  }
  const auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  if (!scheme || *scheme != "https") return insecure;
  if (part(parsed.get(), CURLUPART_USER) || part(parsed.get(), CURLUPART_PASSWORD) ||
      part(parsed.get(), CURLUPART_OPTIONS)) {
    return std::string("update addresses may not carry a user name or password");
  }
  const auto host = part(parsed.get(), CURLUPART_HOST);
  if (!host || host->empty()) return malformed;
  std::string curl_host = *host;
  std::transform(curl_host.begin(), curl_host.end(), curl_host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The host as written: the authority without its ":port" (an IPv6 literal keeps the colons
  // inside its brackets).
  std::string_view written_host = authority;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    written_host = authority.substr(0, colon);
  }
  if (written_host != curl_host) return malformed;
  const std::string wanted = comparable_host(*host);
  const bool allowed =
      std::any_of(allowed_hosts.begin(), allowed_hosts.end(),
                  [&](const std::string& h) { return !h.empty() && comparable_host(h) == wanted; });
  if (!allowed) return "the update host " + *host + " is not an allowed update host";
  return std::nullopt;
}

}  // namespace quorinth
