#pragma once
// Whole-line substitutions applied to typed commands before they are sent.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorinth {

using AliasTable = std::vector<std::pair<std::string, std::string>>;

// The client's own table: no entries, so every line goes out as typed.
const AliasTable& client_aliases();

// The replacement for an exact, case-sensitive match of the whole line.
std::optional<std::string> match_alias(std::string_view text, const AliasTable& table);
std::optional<std::string> match_alias(std::string_view text);

}  // namespace quorinth
