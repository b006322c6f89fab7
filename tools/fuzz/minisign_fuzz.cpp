// Random text as an update's signature file or public key. Whatever the text, reading it either
// gives a well-formed result or a MinisignError, and the only signatures that verify over the
// known message under the known key are the two minisign made for it.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update/minisign.h"

namespace {

// Made with minisign 0.11 for the message "hello\n": the key, a legacy "Ed" signature and a
// prehashed "ED" one.
constexpr std::string_view KEY = "RWTdq7GRa4RldRJkxmDuDajjIBh1irM3WTml9gFb1xu8RntILBv7+I9J";
constexpr std::string_view MESSAGE = "hello\n";
constexpr std::string_view LEGACY_GLOBAL =
    "T/vE2wD0zQpOe6Wjcory3s0ej3dRB437+u9TtpuJC7blzQbrY8yBZl7mt7vdF7cEVcOT+gHDm/0i76uNyu/zAQ==";
constexpr std::string_view LEGACY_COMMENT = "timestamp:1798978376\tfile:f";
constexpr std::string_view HASHED_GLOBAL =
    "RfhB8BikOUzlvrfYVxbMPcpawzW4dLMRvMmT9qimg3LZhdPEMJGHeFIBi1KEU35kF0YBXTvr65vcCOYyFVAVAw==";
constexpr std::string_view HASHED_COMMENT = "trusted text";

std::string hashed_message() {
  std::array<unsigned char, 64> hash{};
  unsigned int size = 0;
  EVP_Digest(MESSAGE.data(), MESSAGE.size(), hash.data(), &size, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<const char*>(hash.data()), size);
}

std::string global_of(const quorinth::MinisignSignature& s) {
  // The global signature of a parsed signature, back in base64, to compare with the known one.
  unsigned char out[96] = {};
  const int n = EVP_EncodeBlock(out, s.global_signature.data(), s.global_signature.size());
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const quorinth::MinisignPublicKey key = quorinth::parse_minisign_public_key(KEY);
  static const std::string hashed = hashed_message();
  if (data[0] % 2 == 0) {
    try {
      const auto parsed = quorinth::parse_minisign_public_key(text);
      (void)parsed;
    } catch (const quorinth::MinisignError&) {
    }
    return 0;
  }
  quorinth::MinisignSignature signature;
  try {
    signature = quorinth::parse_minisign_signature(text);
  } catch (const quorinth::MinisignError&) {
    return 0;
  }
  if (signature.trusted_comment.find('\n') != std::string::npos) std::abort();
  if (text.size() > quorinth::MINISIGN_SIGNATURE_MAX_BYTES) std::abort();
  try {
    quorinth::verify_minisign(signature, key, signature.prehashed ? hashed : MESSAGE);
  } catch (const quorinth::MinisignError&) {
    return 0;
  }
  // Verified: it can only be what minisign made, whatever the untrusted comment says.
  const bool legacy_match = !signature.prehashed && signature.trusted_comment == LEGACY_COMMENT &&
                            global_of(signature) == LEGACY_GLOBAL;
  const bool hashed_match = signature.prehashed && signature.trusted_comment == HASHED_COMMENT &&
                            global_of(signature) == HASHED_GLOBAL;
  if (!legacy_match && !hashed_match) std::abort();
  return 0;
}
