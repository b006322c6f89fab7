#pragma once
// Which of many fixed strings occur in a text, found in one pass over the text whatever their
// number (an Aho-Corasick automaton over the bytes that the strings use). Built once, then
// only read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

class MultiSubstring {
 public:
  // Answers the needle's number, counted from 0 in the order added. An empty needle is found in
  // every text.
  int add(std::string_view needle);
  // Makes the automaton; add() after it needs another build().
  void build();

  bool empty() const { return needles_ == 0; }
  int size() const { return needles_; }

  // Sets `found[i]` for every needle i that occurs in `text`; `found` must hold size() flags,
  // cleared by the caller. Answers whether any was found.
  bool find_all(std::string_view text, std::vector<char>& found) const;

 private:
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;
    int fail = 0;
    std::vector<int> ends;  // the needles that end here
    int out = -1;           // nearest node on the fail chain that ends needles
  };

  std::vector<Node> trie_ = std::vector<Node>(1);
  std::vector<int> empty_needles_;
  int needles_ = 0;
  // Built: the byte classes, and next state per (state, class), states by row.
  std::array<std::uint16_t, 256> byte_class_{};
  int classes_ = 1;
  std::vector<std::int32_t> next_;
  std::vector<char> has_output_;
};

}  // namespace quorinth
