// Random member names from an update archive: whatever the name, the path written must stay
// below the target folder.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update/archive_member_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string path = quorinth::safe_member_path(name);
  if (path.size() > name.size()) std::abort();
  if (path.find('\\') != std::string::npos) std::abort();
  if (!path.empty() && (path.front() == '/' || path.back() == '/')) std::abort();
  if (path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
    std::abort();  // drive-relative on Windows
  }
  std::size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    start = end + 1;
  }
  if (quorinth::safe_member_path(path) != path) std::abort();
  return 0;
}
