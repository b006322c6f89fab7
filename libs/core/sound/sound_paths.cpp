#include "core/sound/sound_paths.h"

#include <system_error>

#include "core/text/unicode_space.h"

namespace fs = std::filesystem;

namespace quorinth {

std::optional<fs::path> resolve_ignoring_case(const fs::path& base, const fs::path& relative) {
  if (relative.has_root_path()) return std::nullopt;
  fs::path resolved = base;
  bool found_so_far = true;
  for (const fs::path& part : relative.lexically_normal()) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    std::error_code error;
    if (!found_so_far || fs::exists(resolved / part, error)) {
      resolved /= part;
      continue;
    }
    const std::string wanted = lower_ascii(part.string());
    std::optional<fs::path> match;
    for (fs::directory_iterator it(resolved, error), end; !error && it != end;
         it.increment(error)) {
      const fs::path name = it->path().filename();
      if (lower_ascii(name.string()) == wanted && (!match || name < *match)) match = name;
    }
    found_so_far = match.has_value();
    resolved /= match.value_or(part);
  }
  return resolved;
}

}  // namespace quorinth
