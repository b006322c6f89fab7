#pragma once
// UTF-8 decoding of a byte stream that arrives in pieces. A character cut by the end of one
// piece is completed by the next; bytes that can never form a character become U+FFFD, one per
// maximal invalid subpart (the Unicode practice), so broken input keeps as much text as it has.
//
// Not thread-safe: one owner feeds it.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorinth {

class Utf8StreamDecoder {
 public:
  // Appends the valid UTF-8 text of `bytes` to `out`; the start of a character cut by the end
  // of `bytes` is held back for the next call.
  void decode(std::string_view bytes, std::string& out);
  std::string decode(std::string_view bytes);

  // Bytes held back from the last call (at most three).
  std::size_t pending() const { return pending_size_; }

 private:
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace quorinth
