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

// A failure that another attempt would only repeat: an address that is not allowed (the first
// or one a redirect names), or a download larger than allowed. Not retried.
class UpdateRefused : public UpdateError {
 public:
  using UpdateError::UpdateError;
};
class DownloadTooLarge : public UpdateRefused {
 public:
  using UpdateRefused::UpdateRefused;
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
  // The hosts that may be contacted, for the address and every redirect (update_address.h).
  std::vector<std::string> allowed_hosts;
  // The most the body may hold, by its announced length and by what arrives.
  std::uint64_t max_bytes = std::uint64_t{512} << 20;
  int max_redirects = 10;
};

// One GET of `url` into `file`, following redirects that keep to the address rule. `progress`
// receives each message as it arises. Throws UpdateError with the reason for the player
// (UpdateRefused for what another attempt would not change); `stop` aborts the transfer.
std::uint64_t download_once(const std::string& url, const std::filesystem::path& file,
                            const std::function<void(const std::string&)>& progress,
                            const std::atomic<bool>& stop, const DownloadOptions& options = {});

}  // namespace quorinth
