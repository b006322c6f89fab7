#include "core/update/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "core/app/utf8_path.h"

namespace quorinth {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + 64;
constexpr std::size_t HASH_PIECE = 65536;

bool is_base64_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Exactly `size` bytes from standard base64 with its padding, nothing else on the line.
std::vector<std::uint8_t> decode_base64(std::string_view text, std::size_t size, const char* what) {
  const std::size_t expected_chars = (size + 2) / 3 * 4;
  if (text.size() != expected_chars) {
    throw MinisignError(std::string(what) + " has the wrong length");
  }
  const std::size_t padding = (3 - size % 3) % 3;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool in_padding = i >= text.size() - padding;
    if (in_padding ? text[i] != '=' : !is_base64_letter(text[i])) {
      throw MinisignError(std::string(what) + " is not base64");
    }
  }
  std::vector<std::uint8_t> out(expected_chars / 4 * 3);
  const int got = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  if (got < 0 || static_cast<std::size_t>(got) != out.size()) {
    throw MinisignError(std::string(what) + " is not base64");
  }
  out.resize(size);
  return out;
}

// The text's lines without their ends (LF or CR LF), blank lines at the end dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool ed25519_verifies(const MinisignPublicKey& key, const std::uint8_t* signature,
                      const std::uint8_t* message, std::size_t size) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // An empty message still needs a pointer that is not null.
  static const std::uint8_t nothing = 0;
  return EVP_DigestVerify(ctx.get(), signature, 64, size > 0 ? message : &nothing, size) == 1;
}

}  // namespace

MinisignPublicKey parse_minisign_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.empty()) throw MinisignError("the public key is empty");
  // A whole ".pub" file is its comment line and the key; the key alone is one line.
  if (lines.size() > 2 || (lines.size() == 2 && !lines[0].starts_with(UNTRUSTED_PREFIX))) {
    throw MinisignError("the public key is not a minisign public key");
  }
  const auto bytes = decode_base64(trim_blanks(lines.back()), PUBLIC_KEY_BYTES, "the public key");
  if (bytes[0] != 'E' || bytes[1] != 'd') {
    throw MinisignError("the public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(bytes.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

MinisignSignature parse_minisign_signature(std::string_view text) {
  if (text.size() > MINISIGN_SIGNATURE_MAX_BYTES) throw MinisignError("the signature is too long");
  const auto lines = lines_of(text);
  if (lines.size() != 4) throw MinisignError("the signature does not have four lines");
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) {
    throw MinisignError("the signature does not begin with an untrusted comment");
  }
  if (!lines[2].starts_with(TRUSTED_PREFIX)) {
    throw MinisignError("the signature has no trusted comment");
  }
  const auto bytes = decode_base64(lines[1], SIGNATURE_BYTES, "the signature");
  MinisignSignature out;
  if (bytes[0] == 'E' && bytes[1] == 'D') {
    out.prehashed = true;
  } else if (bytes[0] == 'E' && bytes[1] == 'd') {
    out.prehashed = false;
  } else {
    throw MinisignError("the signature's algorithm is not supported");
  }
  std::copy_n(bytes.begin() + 2, out.key_id.size(), out.key_id.begin());
  std::copy_n(bytes.begin() + 10, out.signature.size(), out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  const auto global =
      decode_base64(lines[3], out.global_signature.size(), "the trusted comment's signature");
  std::copy(global.begin(), global.end(), out.global_signature.begin());
  return out;
}

std::string minisign_key_id_text(const MinisignKeyId& id) {
  std::string out;
  char hex[3];
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(hex, sizeof hex, "%02X", *it);
    out += hex;
  }
  // minisign prints the id as a number, without leading zeros; a player compares the two.
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

void verify_minisign(const MinisignSignature& signature, const MinisignPublicKey& key,
                     std::string_view message) {
  if (signature.key_id != key.key_id) {
    throw MinisignError("the signature's key id " + minisign_key_id_text(signature.key_id) +
                        " is not the key's " + minisign_key_id_text(key.key_id));
  }
  if (!ed25519_verifies(key, signature.signature.data(),
                        reinterpret_cast<const std::uint8_t*>(message.data()), message.size())) {
    throw MinisignError("the signature does not match the file");
  }
  // The trusted comment is signed together with the signature, so neither can be swapped.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verifies(key, signature.global_signature.data(),
                        reinterpret_cast<const std::uint8_t*>(signed_comment.data()),
                        signed_comment.size())) {
    throw MinisignError("the trusted comment's signature does not match");
  }
}

std::array<std::uint8_t, 64> blake2b512_of_file(const std::filesystem::path& file,
                                                const std::atomic<bool>& stop) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw MinisignError("cannot read " + path_to_utf8(file));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    throw MinisignError("BLAKE2b-512 is not available");
  }
  std::vector<char> piece(HASH_PIECE);
  while (in) {
    if (stop.load()) throw MinisignError("stopped");
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && EVP_DigestUpdate(ctx.get(), piece.data(), got) != 1) {
      throw MinisignError("hashing failed");
    }
  }
  if (in.bad()) throw MinisignError("cannot read " + path_to_utf8(file));
  std::array<std::uint8_t, 64> hash{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), hash.data(), &size) != 1 || size != hash.size()) {
    throw MinisignError("hashing failed");
  }
  return hash;
}

void verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                           const std::vector<std::string>& public_keys,
                           std::uint64_t max_file_bytes, const std::atomic<bool>& stop) {
  if (public_keys.empty()) throw MinisignError("no update public key is configured");
  const MinisignSignature signature = parse_minisign_signature(signature_text);
  std::optional<MinisignPublicKey> key;
  std::string key_errors;
  for (const auto& text : public_keys) {
    try {
      const MinisignPublicKey candidate = parse_minisign_public_key(text);
      if (candidate.key_id == signature.key_id) {
        key = candidate;
        break;
      }
    } catch (const MinisignError& e) {
      key_errors += std::string("; ") + e.what();
    }
  }
  if (!key) {
    throw MinisignError("no configured public key has the signature's key id " +
                        minisign_key_id_text(signature.key_id) + key_errors);
  }
  if (signature.prehashed) {
    const auto hash = blake2b512_of_file(file, stop);
    verify_minisign(signature, *key,
                    std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()));
    return;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw MinisignError("cannot read " + path_to_utf8(file) + ": " + ec.message());
  if (size > max_file_bytes) throw MinisignError("the file is too large for a legacy signature");
  // Ed25519 in OpenSSL signs and verifies in one piece: the legacy form needs the whole file.
  std::string whole(static_cast<std::size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  for (std::size_t at = 0; at < whole.size(); at += HASH_PIECE) {
    if (stop.load()) throw MinisignError("stopped");
    const std::size_t piece = std::min(HASH_PIECE, whole.size() - at);
    if (!in.read(whole.data() + at, static_cast<std::streamsize>(piece))) {
      throw MinisignError("cannot read " + path_to_utf8(file));
    }
  }
  verify_minisign(signature, *key, whole);
}

}  // namespace quorinth
