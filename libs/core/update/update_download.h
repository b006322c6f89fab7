#pragma once
// Fetching the update archive over https with libcurl, with the spoken progress the player
// hears while waiting. Runs on the updater thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorinth {

// A failure of the update whose what() is the reason the player hears.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which progress messages a body read so far calls for.
class DownloadProgress {
 public:
  static constexpr std::uint64_t UNKNOWN_SIZE_STEP = 5242880;

  explicit DownloadProgress(std::optional<std::uint64_t> size) : size_(size) {}

  // After each piece read, with the total read so far.
  std::vector<std::string> after_piece(std::uint64_t bytes_read);

 private:
  std::optional<std::uint64_t> size_;
  int last_step_ = 0;
  std::uint64_t next_mark_ = UNKNOWN_SIZE_STEP;
};

// "Download size {n} megabytes" for a known, non-empty size.
std::string download_size_message(std::uint64_t size);
// The three closing messages of a complete download.
std::vector<std::string> download_summary(std::uint64_t bytes, double elapsed_seconds);

// Whole-number rounding with halves to even, as the spoken figures use.
long long round_half_even(double value);

// "…/x" → "…/x.zip"; an ending ".zip" in any letter case stays.
std::string archive_address(std::string_view address);
bool is_https_address(std::string_view address);

struct DownloadOptions {
  long connect_timeout_seconds = 30;
  long low_speed_seconds = 30;
};

// One GET of `url` into `file`. `progress` receives each message as it arises. Throws
// UpdateError with the reason for the player; `stop` aborts the transfer.
std::uint64_t download_once(const std::string& url, const std::filesystem::path& file,
                            const std::function<void(const std::string&)>& progress,
                            const std::atomic<bool>& stop, const DownloadOptions& options = {});

}  // namespace quorinth
