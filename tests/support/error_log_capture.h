#pragma once
// Points the error log at a fresh folder for one test and reads back what was filed there.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/logs/error_log.h"
#include "temp_dir.h"

namespace quorinth::testing {

class ErrorLogCapture {
 public:
  ErrorLogCapture() { set_error_log_directory(dir_.path()); }

  std::string text() const {
    const auto path = dir_ / "errors.txt";
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  }

  std::size_t count(std::string_view needle) const {
    const std::string all = text();
    std::size_t found = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
      ++found;
    }
    return found;
  }

 private:
  TempDir dir_;
};

}  // namespace quorinth::testing
