#pragma once
// Small ZIP archives made with libzip for the updater's tests, including hostile ones.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace quorinth::testing {

struct ZipMember {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // file type and permission bits
  bool store = false;                 // no compression
};

// A file with its folders made first.
inline void put_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, text);
}

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& m : members) {
    zip_source_t* source = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
    const zip_int64_t index =
        m.name.ends_with("/") ? zip_dir_add(archive, m.name.c_str(), ZIP_FL_ENC_UTF_8)
                              : zip_file_add(archive, m.name.c_str(), source,
                                             ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (m.name.ends_with("/")) zip_source_free(source);
    if (index < 0) throw std::runtime_error("zip_file_add failed: " + m.name);
    const auto i = static_cast<zip_uint64_t>(index);
    zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, m.unix_mode << 16);
    if (m.store) zip_set_file_compression(archive, i, ZIP_CM_STORE, 0);
  }
  // The buffers above must live until the archive is written.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace quorinth::testing
