#pragma once
// A fresh folder per test, removed afterwards; the application directory of most core tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorinth::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8, as every name in the tests is.
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view text);

// Installs process facts whose executable sits in `dir`, so app_dir() is `dir`, and points the
// error log there too.
void use_as_app_dir(const std::filesystem::path& dir);

}  // namespace quorinth::testing
