#include <mach-o/dyld.h>
#include <sys/utsname.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app/utf8_path.h"
#include "platform/process_facts.h"

namespace quorinth::platform {

ProcessFacts read_process_facts() {
  ProcessFacts facts;
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  std::error_code error;
  if (size > 0 && _NSGetExecutablePath(path.data(), &size) == 0) {
    path.resize(std::char_traits<char>::length(path.c_str()));
    // The bundle rule reads the real path: a link to the program must not hide its bundle.
    facts.executable = std::filesystem::canonical(path_from_utf8(path), error);
    if (error) facts.executable = path_from_utf8(path);
  } else {
    facts.executable = std::filesystem::current_path(error) / "Quorinth";
  }
  utsname names{};
  if (uname(&names) == 0) {
    facts.system_name = names.sysname;
    facts.machine = names.machine;
  }
  return facts;
}

}  // namespace quorinth::platform
