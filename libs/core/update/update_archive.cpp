#include "core/update/update_archive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "core/app/utf8_path.h"
#include "core/update/update_download.h"

namespace fs = std::filesystem;

namespace quorinth {
namespace {

constexpr std::uint64_t FOUR_GIB = 4ULL * 1024 * 1024 * 1024;
// Unix file type bits as archives carry them, whatever this system calls them.
constexpr std::uint32_t TYPE_MASK = 0170000;
constexpr std::uint32_t TYPE_LINK = 0120000;
constexpr std::uint32_t TYPE_FOLDER = 0040000;

std::string zip_reason(zip_t* archive) {
  const char* text = zip_strerror(archive);
  return text != nullptr ? text : "unreadable archive";
}

bool inside(const fs::path& root, const fs::path& candidate) {
  const auto r = root.lexically_normal();
  const auto c = candidate.lexically_normal();
  auto ri = r.begin();
  auto ci = c.begin();
  for (; ri != r.end(); ++ri, ++ci) {
    if (ri->empty()) continue;  // a trailing separator
    if (ci == c.end() || *ri != *ci) return false;
  }
  return true;
}

// The deepest existing ancestor, resolved, joined with what does not exist yet: a folder
// that is a link (or a junction) on the way would show here.
fs::path resolved(const fs::path& path) { return fs::weakly_canonical(path); }

void set_time(const fs::path& path, std::time_t when) {
  if (when <= 0) return;
  std::error_code ec;
  const auto system = std::chrono::system_clock::from_time_t(when);
  fs::last_write_time(path, std::chrono::file_clock::from_sys(system), ec);
}

}  // namespace

std::uint64_t unpacked_size_limit(std::uint64_t archive_size) {
  if (archive_size > FOUR_GIB / 200) return FOUR_GIB;
  return archive_size * 200;
}

bool is_program_member(std::string_view relative_path) {
  std::string lowered(relative_path);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::replace(lowered.begin(), lowered.end(), '\\', '/');
  const auto slash = lowered.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(lowered)
                                    : std::string_view(lowered).substr(slash + 1);
  if (name == "quorinth") return true;
  const auto bundle = lowered.find(".app/contents/macos/");
  return bundle != std::string::npos && lowered.find('/', bundle + 20) == std::string::npos &&
         !name.empty();
}

void make_executable(const fs::path& file) {
  std::error_code ec;
  const fs::perms now = fs::status(file, ec).permissions();
  if (ec) return;
  fs::perms add = fs::perms::owner_exec;
  if ((now & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
  if ((now & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
  fs::permissions(file, add, fs::perm_options::add, ec);
}

void unpack_archive(const fs::path& archive_path, const fs::path& target,
                    std::optional<std::uint64_t> limit, const std::atomic<bool>* stop) {
  const auto check_stop = [stop] {
    if (stop != nullptr && stop->load()) throw UpdateError("update stopped");
  };
  std::error_code ec;
  const std::uint64_t archive_size = fs::file_size(archive_path, ec);
  if (ec) throw UpdateError("cannot read the update archive: " + ec.message());
  const std::uint64_t max_total = limit.value_or(unpacked_size_limit(archive_size));

  int open_error = 0;
  // libzip takes UTF-8 names on every system.
  const auto name = archive_path.u8string();
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive(
      zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_RDONLY | ZIP_CHECKCONS,
               &open_error),
      [](zip_t* z) { zip_discard(z); });
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw UpdateError("bad update archive: " + reason);
  }

  fs::create_directories(target);
  const fs::path root = resolved(target);
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    check_stop();
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || stat.name == nullptr) {
      throw UpdateError("bad update archive: " + zip_reason(archive.get()));
    }
    const std::string member = stat.name;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes);
    const std::uint32_t mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    if ((mode & TYPE_MASK) == TYPE_LINK) throw UpdateError("update archive holds a link: " + member);

    const std::string relative = safe_member_path(member);
    if (relative.empty()) continue;
    const fs::path destination = root / path_from_utf8(relative);
    if (!inside(root, resolved(destination))) {
      throw UpdateError("update archive member leaves its folder: " + member);
    }
    const bool is_folder = member.back() == '/' || member.back() == '\\' || (mode & TYPE_MASK) == TYPE_FOLDER;
    if (is_folder) {
      fs::create_directories(destination);
      continue;
    }
    fs::create_directories(destination.parent_path());
    if (!inside(root, resolved(destination.parent_path()))) {
      throw UpdateError("update archive member leaves its folder: " + member);
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(archive.get(), index, 0),
                                                         zip_fclose);
    if (!in) throw UpdateError("bad update archive: " + zip_reason(archive.get()));
    // A link left at the destination would redirect the write; replace it with a plain file.
    if (fs::is_symlink(fs::symlink_status(destination))) fs::remove(destination);
    // A member given twice must not fail on the first copy's mode.
    if (fs::is_regular_file(fs::symlink_status(destination))) fs::remove(destination);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out) throw UpdateError("cannot write " + destination.string());
    std::vector<char> buffer(65536);
    for (;;) {
      check_stop();
      const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
      if (got < 0) {
        const zip_error_t* error = zip_file_get_error(in.get());
        throw UpdateError("bad update archive: " +
                          std::string(zip_error_strerror(const_cast<zip_error_t*>(error))));
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      if (total > max_total) {
        out.close();
        fs::remove(destination, ec);
        throw UpdateError("update archive unpacks to more than " +
                          std::to_string(max_total / 1048576) + " megabytes");
      }
      out.write(buffer.data(), got);
      if (!out) throw UpdateError("cannot write " + destination.string());
    }
    out.close();
    // The stream made the file with the user's default permissions; only the program needs more.
    if ((mode & 0111) != 0 || is_program_member(relative)) make_executable(destination);
    if ((stat.valid & ZIP_STAT_MTIME) != 0) set_time(destination, stat.mtime);
  }
}

}  // namespace quorinth
