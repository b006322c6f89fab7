#include "core/commands/log_size.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/error_hooks.h"
#include "core/app/system_basics.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"

namespace quorinth {
namespace fs = std::filesystem;
namespace {

struct LevelResult {
  std::uintmax_t bytes = 0;
  std::vector<fs::path> folders;
};

LevelResult scan_folder(const fs::path& folder) {
  LevelResult result;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const fs::directory_iterator end;
  while (!ec && it != end) {
    const auto status = it->symlink_status(ec);
    if (!ec) {
      if (fs::is_regular_file(status)) {
        const auto size = it->file_size(ec);
        if (!ec) result.bytes += size;
      } else if (fs::is_directory(status)) {
        result.folders.push_back(it->path());
      }
    }
    ec.clear();
    it.increment(ec);
  }
  return result;
}

LevelResult scan_level(const std::vector<fs::path>& level, unsigned workers) {
  std::vector<LevelResult> partial(std::max(1u, std::min<unsigned>(workers, level.size())));
  std::atomic<std::size_t> next{0};
  auto work = [&level, &next](LevelResult& out) {
    for (auto i = next.fetch_add(1); i < level.size(); i = next.fetch_add(1)) {
      auto found = scan_folder(level[i]);
      out.bytes += found.bytes;
      for (auto& folder : found.folders) out.folders.push_back(std::move(folder));
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < partial.size(); ++t) {
    try {
      threads.emplace_back(
          [&work, &slot = partial[t]] { run_thread_body("LogSizeWorker", [&] { work(slot); }); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the caller's share below takes what is left
    }
  }
  work(partial[0]);
  for (auto& thread : threads) thread.join();

  LevelResult total;
  for (auto& part : partial) {
    total.bytes += part.bytes;
    for (auto& folder : part.folders) total.folders.push_back(std::move(folder));
  }
  return total;
}

bool plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(characters_leaving_folder()) == std::string_view::npos;
}

}  // namespace

std::string format_size(std::uintmax_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  const char* unit = "EB";
  for (const char* candidate : kUnits) {
    if (value < 1024.0) {
      unit = candidate;
      break;
    }
    value /= 1024.0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  return text;
}

unsigned log_walk_workers(unsigned processor_count) {
  if (processor_count == 0) return 4;
  return std::min(32u, 4u * processor_count);
}

std::uintmax_t folder_size(const fs::path& root, unsigned workers) {
  std::error_code ec;
  // The session folder itself may be a link the player made; only what lies below is not
  // followed.
  if (!fs::is_directory(fs::status(root, ec))) return 0;
  std::uintmax_t total = 0;
  std::vector<fs::path> level{root};
  while (!level.empty()) {
    auto found = scan_level(level, workers);
    total += found.bytes;
    level = std::move(found.folders);
  }
  return total;
}

std::string get_logs_size(const fs::path& app_directory, std::string_view session) {
  if (!plain_folder_name(session)) return format_size(0);
  const auto workers = log_walk_workers(std::thread::hardware_concurrency());
  return format_size(folder_size(app_directory / "logs" / path_from_utf8(session), workers));
}

void AnnounceLogsSize(CommandHost& host) {
  std::string text;
  try {
    text = get_logs_size(app_dir(), host.state().session);
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to size the logs: ") + e.what(), "get_logs_size");
    text = format_size(0);
  }
  host.announce_to_screen_reader(text, 1);
}

}  // namespace quorinth
