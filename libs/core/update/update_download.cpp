#include "core/update/update_download.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

#include "core/update/update_address.h"

namespace quorinth {
namespace {

constexpr double MIB = 1048576.0;
constexpr std::string_view TIMEOUT_REASON = "timed out (network too slow or server not responding)";

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
  std::ofstream* out = nullptr;
  const std::function<void(const std::string&)>* progress = nullptr;
  const std::atomic<bool>* stop = nullptr;
  CURL* handle = nullptr;
  // Of the latest response: a redirect's headers give way to those of its target.
  long status = 0;
  std::string reason;
  std::optional<std::uint64_t> size;
  bool body_started = false;
  std::optional<DownloadProgress> tracker;
  std::uint64_t bytes = 0;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
  std::string write_error;
  bool http_error = false;

  bool redirecting() const { return status >= 300 && status < 400; }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.size.reset();
    t.reason.clear();
    t.status = 0;
    // "HTTP/1.1 404 Not Found": the phrase is whatever follows the code.
    const auto first = line.find(' ');
    if (first != std::string_view::npos) {
      std::string_view rest = line.substr(first + 1);
      const auto second = rest.find(' ');
      const std::string_view code = trim(rest.substr(0, second));
      if (all_digits(code)) t.status = std::stol(std::string(code));
      if (second != std::string_view::npos) t.reason = std::string(trim(rest.substr(second + 1)));
    }
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && lower(trim(line.substr(0, colon))) == "content-length") {
    const std::string_view value = trim(line.substr(colon + 1));
    if (all_digits(value) && value.size() < 20) t.size = std::stoull(std::string(value));
    // Refused before a byte of the body arrives. A length past what fits in 64 bits is past
    // any limit too.
    const bool huge = all_digits(value) && value.size() >= 20;
    if (!t.redirecting() && t.status < 400 && (huge || (t.size && *t.size > t.max_bytes))) {
      t.too_large = true;
      return 0;
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // A redirect's own body is nothing to keep.
  if (t.redirecting()) return n;
  if (!t.body_started) {
    t.body_started = true;
    if (t.status >= 400) {
      t.http_error = true;
      return 0;
    }
    if (t.size && *t.size > 0) (*t.progress)(download_size_message(*t.size));
    t.tracker.emplace(t.size && *t.size > 0 ? t.size : std::nullopt);
  }
  if (n > t.max_bytes - t.bytes) {
    t.too_large = true;
    return 0;
  }
  t.out->write(data, static_cast<std::streamsize>(n));
  if (!*t.out) {
    t.write_error = "cannot write the update archive";
    return 0;
  }
  t.bytes += n;
  for (const auto& message : t.tracker->after_piece(t.bytes)) (*t.progress)(message);
  return n;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

// Trust the same roots as the game connection (OpenSSL's defaults), on top of curl's bundle.
CURLcode add_default_roots(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace

std::vector<std::string> DownloadProgress::after_piece(std::uint64_t bytes_read) {
  std::vector<std::string> out;
  if (size_) {
    const std::uint64_t percent = bytes_read * 100 / *size_;
    const int step = static_cast<int>(std::min<std::uint64_t>(percent / 10 * 10, 90));
    if (step >= 10 && step != last_step_) {
      last_step_ = step;
      out.push_back("Download " + std::to_string(step) + " percent");
    }
    return out;
  }
  if (bytes_read >= next_mark_) {
    out.push_back("Downloaded " + std::to_string(round_half_even(bytes_read / MIB)) +
                  " megabytes");
    while (next_mark_ <= bytes_read) next_mark_ += UNKNOWN_SIZE_STEP;
  }
  return out;
}

long long round_half_even(double value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<long long>(rounded);
}

std::string download_size_message(std::uint64_t size) {
  return "Download size " + std::to_string(round_half_even(size / MIB)) + " megabytes";
}

std::vector<std::string> download_summary(std::uint64_t bytes, double elapsed_seconds) {
  const double elapsed = std::max(elapsed_seconds, 0.0001);
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.2f", bytes / elapsed / MIB);
  return {"Download 100 percent",
          "Download finished in " + std::to_string(round_half_even(elapsed)) + " seconds",
          std::string("Average download speed ") + speed + " megabytes per second"};
}

std::string archive_address(std::string_view address) {
  std::string out(address);
  if (!lower(out).ends_with(".zip")) out += ".zip";
  return out;
}

bool is_https_address(std::string_view address) {
  return lower(address.substr(0, 8)) == "https://" && address.size() > 8;
}

namespace {

// A limit below one mebibyte would round to "0 megabytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes < static_cast<std::uint64_t>(MIB)) return std::to_string(bytes) + " bytes";
  return std::to_string(round_half_even(static_cast<double>(bytes) / MIB)) + " megabytes";
}

}  // namespace

std::uint64_t download_once(const std::string& url, const std::filesystem::path& file,
                            const std::function<void(const std::string&)>& progress,
                            const std::atomic<bool>& stop, const DownloadOptions& options) {
  static CurlGlobal global;
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw UpdateError("cannot start the download");
  if (auto refusal = update_address_refusal(url, options.allowed_hosts)) {
    throw UpdateRefused(*refusal);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw UpdateError("cannot create " + file.string());

  std::string address = url;
  for (int hop = 0;; ++hop) {
    // Every address is checked before it is contacted; curl follows nothing by itself.
    if (auto refusal = update_address_refusal(address, options.allowed_hosts)) {
      throw UpdateRefused(*refusal);
    }
    Transfer t;
    t.out = &out;
    t.progress = &progress;
    t.stop = &stop;
    t.handle = handle.get();
    t.max_bytes = options.max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // On Windows the system's own store; elsewhere this option does nothing.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_default_roots);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    if (t.too_large) {
      throw DownloadTooLarge("the update is larger than " + size_text(options.max_bytes));
    }
    const auto http_reason = [&t] {
      return std::string(trim("HTTP " + std::to_string(t.status) + " " + t.reason));
    };
    if (code == CURLE_OK && t.redirecting()) {
      char* next = nullptr;
      if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr) {
        if (hop >= options.max_redirects) throw UpdateError("too many redirects");
        address = next;
        continue;
      }
    }
    out.close();
    if (t.http_error || (code == CURLE_OK && t.status >= 400)) throw UpdateError(http_reason());
    if (!t.write_error.empty()) throw UpdateError(t.write_error);
    if (code == CURLE_ABORTED_BY_CALLBACK) throw UpdateError("download stopped");
    if (code != CURLE_OK) {
      std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      if (code == CURLE_OPERATION_TIMEDOUT ||
          lower(detail).find("timed out") != std::string::npos) {
        throw UpdateError(std::string(TIMEOUT_REASON));
      }
      throw UpdateError("network error: " + std::string(trim(detail)));
    }
    if (!out) throw UpdateError("cannot write the update archive");
    if (!t.body_started) t.bytes = 0;
    return t.bytes;
  }
}

}  // namespace quorinth
