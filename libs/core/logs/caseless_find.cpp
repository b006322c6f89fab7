#include "core/logs/caseless_find.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorinth {
namespace {

constexpr char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// How common a (lowered) byte is in day logs: prose, stamps and markup. Only the order matters:
// the scan keys on the rarest bytes so that few places need the whole term compared.
constexpr std::array<std::uint8_t, 256> make_commonness() {
  std::array<std::uint8_t, 256> rank{};
  for (auto& r : rank) r = 40;
  for (int c = 0x80; c < 0x100; ++c) rank[static_cast<std::size_t>(c)] = 80;
  for (int c = '0'; c <= '9'; ++c) rank[static_cast<std::size_t>(c)] = 200;
  const std::string_view letters = "etaoinshrdlucmwfgypbvkjxqz";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    rank[static_cast<unsigned char>(letters[i])] = static_cast<std::uint8_t>(250 - 7 * i);
  }
  rank[' '] = 255;
  rank['\n'] = 140;
  rank['\t'] = 120;
  for (const char c : std::string_view(".,:-[]'\"")) rank[static_cast<unsigned char>(c)] = 150;
  return rank;
}

constexpr std::array<std::uint8_t, 256> COMMONNESS = make_commonness();

std::uint8_t commonness(char c) { return COMMONNESS[static_cast<unsigned char>(c)]; }

}  // namespace

CaselessFinder::CaselessFinder(std::string_view term) : needle_(term) {
  for (char& c : needle_) c = lowered(c);
  if (needle_.empty()) return;
  for (std::size_t i = 1; i < needle_.size(); ++i) {
    if (commonness(needle_[i]) < commonness(needle_[first_])) first_ = i;
  }
  second_ = first_;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (i == first_) continue;
    if (second_ == first_ || commonness(needle_[i]) < commonness(needle_[second_])) second_ = i;
  }
}

bool CaselessFinder::matches_at(const char* at) const {
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (lowered(at[i]) != needle_[i]) return false;
  }
  return true;
}

std::size_t CaselessFinder::find(std::string_view text, std::size_t from) const {
  const std::size_t n = needle_.size();
  if (from > text.size() || text.size() - from < n) return std::string_view::npos;
  if (n == 0) return from;
  const char* const data = text.data();
  // The last offset at which the whole term still fits.
  const std::size_t last = text.size() - n;
  std::size_t at = from;
  const char a = needle_[first_];
  const char b = needle_[second_];

#if defined(__SSE2__)
  // A letter matches either case once bit 0x20 is set; any other byte must match as it is.
  const __m128i fold_a = _mm_set1_epi8(is_lower_letter(a) ? 0x20 : 0);
  const __m128i fold_b = _mm_set1_epi8(is_lower_letter(b) ? 0x20 : 0);
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  // Both loads of a block stay inside the text: the highest byte read is last + 15 + offset,
  // below text.size() whenever at + 15 <= last.
  for (; at <= last && last - at >= 15; at += 16) {
    const __m128i block_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + first_));
    const __m128i block_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + second_));
    const __m128i hit_a = _mm_cmpeq_epi8(_mm_or_si128(block_a, fold_a), want_a);
    const __m128i hit_b = _mm_cmpeq_epi8(_mm_or_si128(block_b, fold_b), want_b);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit_a, hit_b)));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
      if (matches_at(data + at + bit)) return at + bit;
      mask &= mask - 1;
    }
  }
#endif
  for (; at <= last; ++at) {
    if (lowered(data[at + first_]) == a && lowered(data[at + second_]) == b &&
        matches_at(data + at)) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace quorinth
