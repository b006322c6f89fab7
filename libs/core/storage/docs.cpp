#include "core/storage/docs.h"

#include "core/app/app_paths.h"
#include "core/app/process.h"
#include "core/app/utf8_path.h"

namespace quorinth {

std::filesystem::path docs_folder(const std::filesystem::path& executable_path) {
  return executable_path.parent_path() / "Docs";
}

std::filesystem::path docs_folder(const AppLayout& layout,
                                  const std::filesystem::path& executable_path) {
  return layout.installed ? layout.shipped / "Docs" : docs_folder(executable_path);
}

std::optional<std::string> missing_doc_message(std::string_view file_name,
                                               const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return std::nullopt;
  return std::string(file_name) + " file doesn't exist: " + path_to_utf8(path);
}

std::vector<std::string> open_command_for(std::string_view platform_kind,
                                          const std::filesystem::path& path) {
  if (platform_kind.find("windows") != std::string_view::npos) return {path_to_utf8(path)};
  if (platform_kind.find("mac") != std::string_view::npos) return {"open", path_to_utf8(path)};
  return {"xdg-open", path_to_utf8(path)};
}

std::vector<std::string> browser_command_for(std::string_view platform_kind,
                                             const std::filesystem::path& page) {
  if (platform_kind.find("windows") != std::string_view::npos) return {path_to_utf8(page)};
  const std::u8string generic = page.generic_u8string();
  const std::string url = "file://" + std::string(generic.begin(), generic.end());
  if (platform_kind.find("mac") != std::string_view::npos) return {"open", url};
  return {"xdg-open", url};
}

bool open_in_default_app(const std::filesystem::path& file) {
  return launch_detached(open_command_for(get_platform_kind(), file));
}

bool open_in_browser(const std::filesystem::path& page) {
  return launch_detached(browser_command_for(get_platform_kind(), page));
}

std::string view_docs(std::string_view file_name, std::string_view real_file,
                      const std::function<void(const std::vector<std::string>&)>& launch) {
  const auto path =
      docs_folder(app_layout(), process_facts().executable) / path_from_utf8(real_file);
  if (auto message = missing_doc_message(file_name, path)) return *message;
  const auto argv = open_command_for(get_platform_kind(), path);
  try {
    if (launch) launch(argv);
  } catch (...) {
    // The opener's failures are not the player's concern.
  }
  return {};
}

}  // namespace quorinth
