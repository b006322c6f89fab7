#include "core/storage/json_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/app/system_basics.h"
#include "core/app/utf8_path.h"
#include "core/storage/disk_sync.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

constexpr int kRenameAttempts = 5;
constexpr auto kRenamePause = std::chrono::milliseconds(50);

// The process and thread in the name keep concurrent writers off each other's files.
fs::path temporary_path_for(const fs::path& target) {
  std::ostringstream suffix;
  suffix << '.' << current_process_id() << '.' << std::this_thread::get_id() << ".tmp";
  fs::path name = target.filename();
  name += path_from_utf8(suffix.str());
  return target.parent_path() / name;
}

bool write_text(const fs::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open " + path_to_utf8(path) + ": " + std::strerror(errno);
    return false;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path_to_utf8(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string format_json_document(const nlohmann::ordered_json& document) {
  return document.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

bool write_json_atomically(const fs::path& target, const nlohmann::ordered_json& document,
                           std::string& error) {
  const fs::path temporary = temporary_path_for(target);
  auto give_up = [&](std::string why) {
    error = std::move(why);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  };
  try {
    if (const auto folder = target.parent_path(); !folder.empty()) fs::create_directories(folder);
    std::string why;
    if (!write_text(temporary, format_json_document(document), why)) return give_up(why);
    // Without this a power cut soon after the rename can leave the target empty: the rename
    // may reach the disk before the data does.
    if (!sync_file_to_disk(temporary, why)) return give_up(why);
    std::error_code ec;
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
      fs::rename(temporary, target, ec);
      if (!ec) {
        sync_folder_to_disk(target.parent_path());
        return true;
      }
      // Another program (a virus scanner, an editor) may hold the file for a moment.
      if (attempt < kRenameAttempts) std::this_thread::sleep_for(kRenamePause);
    }
    return give_up("cannot rename " + path_to_utf8(temporary) + " to " + path_to_utf8(target) +
                   ": " + ec.message());
  } catch (const std::exception& e) {
    return give_up(e.what());
  }
}

JsonObjectRead read_json_object(const fs::path& path) {
  JsonObjectRead result;
  try {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return result;
    if (ec) {
      result.status = JsonObjectRead::Status::failed;
      result.error = ec.message();
      return result;
    }
    if (fs::is_directory(status)) {
      result.status = JsonObjectRead::Status::failed;
      result.error = path_to_utf8(path) + " is a directory";
      return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result.status = JsonObjectRead::Status::failed;
      result.error = "cannot open " + path_to_utf8(path) + ": " + std::strerror(errno);
      return result;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
      result.status = JsonObjectRead::Status::failed;
      result.error = "cannot read " + path_to_utf8(path) + ": " + std::strerror(errno);
      return result;
    }
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      result.status = JsonObjectRead::Status::invalid;
      return result;
    }
    result.status = JsonObjectRead::Status::ok;
    result.object = std::move(parsed);
  } catch (const std::exception& e) {
    result.status = JsonObjectRead::Status::failed;
    result.object = nlohmann::ordered_json::object();
    result.error = e.what();
  }
  return result;
}

}  // namespace quorinth
