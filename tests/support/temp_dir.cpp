#include "temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"

namespace quorinth::testing {

TempDir::TempDir() {
  // create_directory answers false for a name already taken, so two tests never share one.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("quorinth-test-" + std::to_string(random()) + "-" +
                                   std::to_string(counter++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::operator/(std::string_view name) const {
  return path_ / path_from_utf8(name);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void use_as_app_dir(const std::filesystem::path& dir) {
  install_process_facts({dir / "quorinth", "Linux", "x86_64"});
  set_error_log_directory(dir);
}

}  // namespace quorinth::testing
