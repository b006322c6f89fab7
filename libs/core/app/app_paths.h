#pragma once
// Where the client runs: the application directory, the executable's folder and the platform
// kind. The platform layer installs the facts once at program start; tests install their own.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorinth {

struct ProcessFacts {
  std::filesystem::path executable;  // resolved path of the running program
  std::string system_name;           // as the OS reports it: "Linux", "Darwin", "Windows"
  std::string machine;               // as the OS reports it: "x86_64", "arm64"
};

void install_process_facts(ProcessFacts facts);
const ProcessFacts& process_facts();

// The application directory for a given executable path (the .app bundle rules).
std::filesystem::path app_dir_for_executable(const std::filesystem::path& executable);

// All the client's own files live here: beside the program, or for a system install the
// per-user data folder (app_layout.h).
std::filesystem::path app_dir();
std::filesystem::path get_file_path(std::string_view folder, std::string_view file_name);

// "windows", "mac_apple_silicon", "mac_intel", "mac_unknown_{m}" or "other_{system}_{m}".
std::string platform_kind_for(std::string_view system_name, std::string_view machine);
std::string get_platform_kind();

// The project's version, as the build knows it.
std::string zarnik_version();

}  // namespace quorinth
