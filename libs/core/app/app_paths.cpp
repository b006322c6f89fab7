#include "core/app/app_paths.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/app/app_layout.h"
#include "core/app/utf8_path.h"

namespace quorinth {
namespace {

std::mutex& facts_mutex() {
  static std::mutex m;
  return m;
}

ProcessFacts& facts_storage() {
  static ProcessFacts facts;
  return facts;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

void install_process_facts(ProcessFacts facts) {
  std::lock_guard lock(facts_mutex());
  facts_storage() = std::move(facts);
}

const ProcessFacts& process_facts() {
  std::lock_guard lock(facts_mutex());
  return facts_storage();
}

std::filesystem::path app_dir_for_executable(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  if (executable.filename().string().find(".app") != std::string::npos) return folder;
  // The first component ending in ".app" is a macOS bundle; its files live beside the bundle.
  std::filesystem::path before;
  for (const auto& component : executable) {
    const auto name = component.string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) return before;
    before /= component;
  }
  return folder;
}

std::filesystem::path app_dir() { return app_layout().app_directory; }

std::filesystem::path get_file_path(std::string_view folder, std::string_view file_name) {
  return app_dir() / path_from_utf8(folder) / path_from_utf8(file_name);
}

std::string platform_kind_for(std::string_view system_name, std::string_view machine) {
  const auto system = lowered(system_name);
  const auto lowered_machine = lowered(machine);
  if (system.find("windows") != std::string::npos) return "windows";
  if (system == "darwin") {
    if (lowered_machine == "arm64" || lowered_machine == "aarch64") return "mac_apple_silicon";
    if (lowered_machine == "x86_64") return "mac_intel";
    return "mac_unknown_" + lowered_machine;
  }
  return "other_" + system + "_" + lowered_machine;
}

std::string get_platform_kind() {
  const auto& facts = process_facts();
  return platform_kind_for(facts.system_name, facts.machine);
}

std::string zarnik_version() { return QUORINTH_VERSION; }

}  // namespace quorinth
