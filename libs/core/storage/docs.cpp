#include "core/storage/docs.h"

#include "core/app/app_paths.h"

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
  return std::string(file_name) + " file doesn't exist: " + path.string();
}

std::vector<std::string> open_command_for(std::string_view platform_kind,
                                          const std::filesystem::path& path) {
  if (platform_kind.find("windows") != std::string_view::npos) return {};
  if (platform_kind.find("mac") != std::string_view::npos) return {"open", path.string()};
  return {"xdg-open", path.string()};
}

std::string view_docs(std::string_view file_name, std::string_view real_file,
                      const std::function<void(const std::vector<std::string>&)>& launch) {
  const auto path =
      docs_folder(app_layout(), process_facts().executable) / std::filesystem::path(real_file);
  if (auto message = missing_doc_message(file_name, path)) return *message;
  auto argv = open_command_for(get_platform_kind(), path);
  if (argv.empty()) argv.push_back(path.string());
  try {
    if (launch) launch(argv);
  } catch (...) {
    // The opener's failures are not the player's concern.
  }
  return {};
}

}  // namespace quorinth
