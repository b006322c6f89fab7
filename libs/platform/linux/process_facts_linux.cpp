#include <sys/utsname.h>

#include <filesystem>

#include "platform/process_facts.h"

namespace quorinth::platform {

ProcessFacts read_process_facts() {
  ProcessFacts facts;
  std::error_code error;
  facts.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) facts.executable = std::filesystem::current_path(error) / "quorinth";
  utsname names{};
  if (uname(&names) == 0) {
    facts.system_name = names.sysname;
    facts.machine = names.machine;
  }
  return facts;
}

}  // namespace quorinth::platform
