#pragma once
// The running processes and the finishing step of a program update, as each system does them.

#include <filesystem>
#include <string>
#include <vector>

#include "core/update/client_processes.h"

namespace quorinth::platform {

// Every process the system lets us see; names or paths it will not tell stay empty.
std::vector<RunningProcess> list_processes();

// The running processes whose executable name equals `name` (letter case ignored); with
// `same_directory_only`, those run from the application directory, compared with this system's
// case rules.
std::vector<RunningProcess> find_processes(const std::string& name, bool same_directory_only);

// Starts the update's finishing script detached from the client, in the application directory,
// with its output discarded; false when it could not be started.
bool start_finishing_script(const std::filesystem::path& script);

}  // namespace quorinth::platform
