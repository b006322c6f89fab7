#pragma once
// Keys and signatures made with Debian's minisign command at test time, as the release script
// makes them.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/process.h"
#include "temp_dir.h"

namespace quorinth::testing {

class MinisignKeys {
 public:
  // A key pair without a password in `dir`.
  explicit MinisignKeys(const std::filesystem::path& dir)
      : public_file_(dir / "update.pub"), secret_file_(dir / "update.key") {
    std::filesystem::create_directories(dir);
    run({"minisign", "-G", "-f", "-W", "-p", public_file_.string(), "-s", secret_file_.string()});
    std::ifstream in(public_file_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && !line.starts_with("untrusted comment:")) public_key_ = line;
    }
    if (public_key_.empty()) throw std::runtime_error("minisign wrote no public key");
  }

  // The key as update_public_keys holds it: the base64 line.
  const std::string& public_key() const { return public_key_; }
  const std::filesystem::path& public_file() const { return public_file_; }

  // Signs `file` into `file` + ".minisig" (or `signature`); `legacy` for the "Ed" form over the
  // file itself instead of its BLAKE2b-512 hash.
  std::filesystem::path sign(const std::filesystem::path& file, bool legacy = false,
                             const std::string& trusted_comment = "release",
                             std::filesystem::path signature = {}) const {
    if (signature.empty()) signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_file_.string(),
                                     "-m",       file.string(),  "-x", signature.string(),
                                     "-t",       trusted_comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    run(argv);
    return signature;
  }

 private:
  static void run(const std::vector<std::string>& argv) {
    const auto result = run_capture(argv);
    if (!result || result->exit_status != 0) {
      throw std::runtime_error("minisign failed: " + (result ? result->output : std::string()));
    }
  }

  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
  std::string public_key_;
};

}  // namespace quorinth::testing
