#pragma once
// A throw-away application directory for targets whose readers find their files through it.
// Made once per process and removed when the process ends; the error log goes there too, so a
// run leaves nothing behind in the real application directory.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/app/app_paths.h"
#include "core/logs/error_log.h"

namespace quorinth::fuzz {

inline const std::filesystem::path& app_directory() {
  namespace fs = std::filesystem;
  struct Root {
    fs::path path;
    ~Root() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static Root root;
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quorinth-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root.path = fs::weakly_canonical(pattern);
    const fs::path app = root.path / "app";
    fs::create_directories(app);
    install_process_facts({app / "quorinth", "Linux", "x86_64"});
    set_error_log_directory(root.path);
    return app;
  }();
  return dir;
}

// Replaces `file` whole with the fuzzer's bytes.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace quorinth::fuzz
