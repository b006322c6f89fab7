#include "core/text/utf8_stream.h"

#include <cstdint>
#include <cstring>

namespace quorinth {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct Lead {
  std::size_t length = 0;  // 0: the byte can never start a character
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

Lead classify(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {};
}

// Decodes `data` into `out` and answers where the held-back tail begins (data.size() when
// nothing is held back).
std::size_t decode_run(std::string_view data, std::string& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t size = data.size();
  std::size_t i = 0;
  while (i < size) {
    // Most server text is ASCII: copy such runs whole, looking at eight bytes at a time.
    std::size_t run = i;
    while (run + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + run, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      run += 8;
    }
    while (run < size && bytes[run] < 0x80) ++run;
    if (run > i) {
      out.append(data.data() + i, run - i);
      i = run;
      if (i == size) break;
    }
    const Lead lead = classify(bytes[i]);
    if (lead.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool broken = false;
    while (taken < lead.length) {
      if (i + taken == size) return i;  // cut by the end of the data: wait for the rest
      const unsigned char next = bytes[i + taken];
      const unsigned char low = taken == 1 ? lead.second_low : 0x80;
      const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
      if (next < low || next > high) {
        broken = true;
        break;
      }
      ++taken;
    }
    if (broken) {
      out += REPLACEMENT;  // the maximal subpart so far; the offending byte is read again
    } else {
      out.append(data.data() + i, taken);
    }
    i += taken;
  }
  return size;
}

}  // namespace

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
  std::string joined;
  std::string_view data = bytes;
  if (pending_size_ > 0) {
    joined.reserve(pending_size_ + bytes.size());
    joined.append(pending_, pending_size_);
    joined.append(bytes);
    data = joined;
    pending_size_ = 0;
  }
  const std::size_t tail = decode_run(data, out);
  pending_size_ = data.size() - tail;
  std::memcpy(pending_, data.data() + tail, pending_size_);
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode(bytes, out);
  return out;
}

}  // namespace quorinth
