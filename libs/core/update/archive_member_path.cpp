#include "core/update/archive_member_path.h"

#include <algorithm>
#include <cctype>

namespace quorinth {

std::string safe_member_path(std::string_view member_name) {
  std::string name(member_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  // "C:/C:x" must not leave a drive-relative "C:x" behind.
  for (bool changed = true; changed;) {
    changed = false;
    const auto lead = name.find_first_not_of('/');
    // Once nothing is left there is nothing to strip: "/" or "" would otherwise loop forever.
    if (lead != 0 && !name.empty()) {
      name.erase(0, lead == std::string::npos ? name.size() : lead);
      changed = true;
    }
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      name.erase(0, 2);
      changed = true;
    }
  }
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const std::string_view part(name.data() + start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  // Dropping "." and ".." parts can bring a drive to the front again: "./C:x" is "C:x".
  if (out.size() >= 2 && out[1] == ':' && std::isalpha(static_cast<unsigned char>(out[0]))) {
    return safe_member_path(std::string_view(out).substr(2));
  }
  return out;
}

}  // namespace quorinth
