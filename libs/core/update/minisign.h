#pragma once
// Detached signatures in minisign's format, checked with OpenSSL 3's Ed25519 and BLAKE2b-512.
// No Debian library reads minisign's text formats, so they are parsed here; the cryptography is
// OpenSSL's.
//
// A public key is the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key, alone on a
// line or under an "untrusted comment: " line, as in a ".pub" file. A signature file holds four
// lines: "untrusted comment: …", the base64 of an algorithm ("Ed": the signature covers the file
// itself; "ED": it covers the file's BLAKE2b-512 hash), the key id and the 64-byte signature;
// "trusted comment: …"; and the base64 of a 64-byte signature over the file's signature
// followed by the trusted comment's text. Both signatures must verify under the key whose id
// the signature names.
//
// Any thread; nothing here keeps state.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// Why a key or a signature was refused, in words for the error log.
class MinisignError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 hash of the file
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The most a signature file may hold; minisign's own are far smaller.
inline constexpr std::size_t MINISIGN_SIGNATURE_MAX_BYTES = 16384;

// Throw MinisignError when the text is not of the form above.
MinisignPublicKey parse_minisign_public_key(std::string_view text);
MinisignSignature parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: upper-case hex, most significant byte first, without
// leading zeros.
std::string minisign_key_id_text(const MinisignKeyId& id);

// Checks both signatures of `signature` over `message` (the file's bytes for "Ed", its
// BLAKE2b-512 hash for "ED") under `key`. Throws MinisignError with the reason.
void verify_minisign(const MinisignSignature& signature, const MinisignPublicKey& key,
                     std::string_view message);

// BLAKE2b-512 of a file, read in pieces; gives up with MinisignError when `stop` turns true.
std::array<std::uint8_t, 64> blake2b512_of_file(const std::filesystem::path& file,
                                                const std::atomic<bool>& stop);

// Verifies `file` against the signature text under whichever of `public_keys` (minisign public
// key strings) has the signature's key id; a legacy "Ed" signature reads the file whole, up to
// `max_file_bytes`. Throws MinisignError with the reason: no key given, a key that does not
// parse, no key with that id, a bad signature, a file that cannot be read.
void verify_file_signature(const std::filesystem::path& file, std::string_view signature_text,
                           const std::vector<std::string>& public_keys,
                           std::uint64_t max_file_bytes, const std::atomic<bool>& stop);

}  // namespace quorinth
