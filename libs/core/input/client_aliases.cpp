/*
 * Replaces a typed line when it equals a table key.
 */
#include "core/input/client_aliases.h"

namespace quorinth {

const AliasTable& client_aliases() {
  static const AliasTable table;
  return table;
}

// Scans in table order, so with duplicate keys the first pair wins.
std::optional<std::string> match_alias(std::string_view text, const AliasTable& table) {
  for (const auto& [typed, replacement] : table) {
    if (typed == text) return replacement;
  }
  return std::nullopt;
}

std::optional<std::string> match_alias(std::string_view text) {
  return match_alias(text, client_aliases());
}

}  // namespace quorinth
