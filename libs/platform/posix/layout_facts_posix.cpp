#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/layout_facts.h"

namespace quorinth::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// HOME when set, else the password database's entry: a client started from a service manager
// may have no HOME at all.
std::string home_folder() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    home = found->pw_dir;
  }
  return home;
}

}  // namespace

LayoutFacts read_layout_facts(const std::filesystem::path& executable) {
  LayoutFacts facts;
  // As this user, with the effective ids: a read-only mount answers no even for root.
  facts.program_folder_writable =
      faccessat(AT_FDCWD, executable.parent_path().c_str(), W_OK, AT_EACCESS) == 0;
  facts.xdg_data_home = environment("XDG_DATA_HOME");
  facts.home = home_folder();
  return facts;
}

}  // namespace quorinth::platform
