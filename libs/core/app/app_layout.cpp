#include "core/app/app_layout.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

constexpr std::string_view APP_FOLDER = "quorinth";
constexpr std::string_view SOUNDS = "sounds";

std::mutex& facts_mutex() {
  static std::mutex m;
  return m;
}

LayoutFacts& facts_storage() {
  static LayoutFacts facts;
  return facts;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The per-user data folder; empty when none can be named. A relative XDG_DATA_HOME is to be
// ignored, as if unset.
fs::path data_home(const LayoutFacts& facts) {
  const fs::path xdg = path_from_utf8(facts.xdg_data_home);
  if (xdg.is_absolute()) return xdg;
  const fs::path home = path_from_utf8(facts.home);
  if (home.is_absolute()) return home / ".local" / "share";
  return {};
}

void create_private_folders(const fs::path& folder) {
  if (fs::exists(folder)) return;
  create_private_folders(folder.parent_path());
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void seed_sounds(const AppLayout& layout) {
  const fs::path target = layout.app_directory / SOUNDS;
  const fs::path source = layout.shipped / SOUNDS;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)) || !fs::is_directory(source, ec)) return;
  // Copied under another name first: a start cut short leaves no half folder that would count
  // as seeded.
  const fs::path partial = layout.app_directory / "sounds.seeding";
  fs::remove_all(partial, ec);
  fs::copy(source, partial, fs::copy_options::recursive, ec);
  if (!ec) fs::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    log_client_error("Cannot copy the sounds from " + path_to_utf8(source) + ": " + ec.message(),
                     "prepare_app_directory");
  }
}

}  // namespace

void install_layout_facts(LayoutFacts facts) {
  std::lock_guard lock(facts_mutex());
  facts_storage() = std::move(facts);
}

LayoutFacts layout_facts() {
  std::lock_guard lock(facts_mutex());
  return facts_storage();
}

fs::path shared_data_folder(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  if (folder.filename() != "bin") return {};
  return folder.parent_path() / "share" / path_from_utf8(APP_FOLDER);
}

AppLayout app_layout_for(const fs::path& executable, std::string_view platform_kind,
                         const LayoutFacts& facts, bool shared_folder_exists) {
  AppLayout portable{false, app_dir_for_executable(executable), executable.parent_path()};
  if (contains(platform_kind, "windows") || contains(platform_kind, "mac")) return portable;
  const fs::path shared = shared_data_folder(executable);
  const bool has_shared = !shared.empty() && shared_folder_exists;
  if (facts.program_folder_writable && !has_shared) return portable;
  const fs::path home = data_home(facts);
  if (home.empty()) return portable;
  return AppLayout{true, home / path_from_utf8(APP_FOLDER),
                   has_shared ? shared : executable.parent_path()};
}

AppLayout app_layout() {
  const fs::path executable = process_facts().executable;
  const fs::path shared = shared_data_folder(executable);
  std::error_code ec;
  const bool shared_exists = !shared.empty() && fs::is_directory(shared, ec);
  return app_layout_for(executable, get_platform_kind(), layout_facts(), shared_exists);
}

void prepare_app_directory(const AppLayout& layout) {
  if (!layout.installed) return;
  try {
    create_private_folders(layout.app_directory);
  } catch (const std::exception& e) {
    // Nothing can be written; the error log, too, lives there, so this goes to the console.
    std::fprintf(stderr, "Cannot create the application directory %s: %s\n",
                 path_to_utf8(layout.app_directory).c_str(), e.what());
    return;
  }
  seed_sounds(layout);
}

}  // namespace quorinth
