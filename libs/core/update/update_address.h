#pragma once
// Which addresses the updater may fetch from. An update line names its own address, and a
// redirect names the next, so each is held to the same rule before anything is contacted: the
// https scheme, no user name or password, and a host that is the home server or one the player
// allowed. The address is read by libcurl's own parser, the one that will connect, so the host
// checked is the host contacted. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// Host names compare without regard to letter case, IPv6 brackets or one trailing dot.
std::string comparable_host(std::string_view host);

// Nothing when `url` may be fetched; otherwise the reason the player hears.
std::optional<std::string> update_address_refusal(std::string_view url,
                                                  const std::vector<std::string>& allowed_hosts);

}  // namespace quorinth
