#include "core/scripting/multi_substring.h"

#include <algorithm>
#include <deque>

namespace quorinth {

int MultiSubstring::add(std::string_view needle) {
  const int id = needles_++;
  if (needle.empty()) {
    empty_needles_.push_back(id);
    return id;
  }
  int node = 0;
  for (const char c : needle) {
    const auto byte = static_cast<unsigned char>(c);
    auto& children = trie_[node].children;
    auto it = std::find_if(children.begin(), children.end(),
                           [byte](const auto& child) { return child.first == byte; });
    if (it != children.end()) {
      node = it->second;
      continue;
    }
    const int made = static_cast<int>(trie_.size());
    children.emplace_back(byte, made);
    trie_.emplace_back();
    node = made;
  }
  trie_[node].ends.push_back(id);
  return id;
}

void MultiSubstring::build() {
  // Bytes no needle uses share one class: the table stays small however many needles there are.
  byte_class_.fill(0);
  classes_ = 1;
  for (const Node& node : trie_) {
    for (const auto& [byte, child] : node.children) {
      if (byte_class_[byte] == 0) byte_class_[byte] = static_cast<std::uint16_t>(classes_++);
    }
  }
  const std::size_t states = trie_.size();
  next_.assign(states * static_cast<std::size_t>(classes_), 0);
  has_output_.assign(states, 0);

  std::deque<int> queue;
  for (const auto& [byte, child] : trie_[0].children) {
    next_[byte_class_[byte]] = child;
    trie_[child].fail = 0;
    queue.push_back(child);
  }
  while (!queue.empty()) {
    const int node = queue.front();
    queue.pop_front();
    const int fail = trie_[node].fail;
    trie_[node].out = !trie_[fail].ends.empty() ? fail : trie_[fail].out;
    has_output_[static_cast<std::size_t>(node)] =
        !trie_[node].ends.empty() || trie_[node].out >= 0;
    const std::size_t row = static_cast<std::size_t>(node) * static_cast<std::size_t>(classes_);
    const std::size_t fail_row = static_cast<std::size_t>(fail) * static_cast<std::size_t>(classes_);
    // Every class not leading to a child goes where the fail state goes.
    for (int cls = 0; cls < classes_; ++cls) next_[row + cls] = next_[fail_row + cls];
    for (const auto& [byte, child] : trie_[node].children) {
      trie_[child].fail = next_[fail_row + byte_class_[byte]];
      next_[row + byte_class_[byte]] = child;
      queue.push_back(child);
    }
  }
}

bool MultiSubstring::find_all(std::string_view text, std::vector<char>& found) const {
  bool any = false;
  for (const int id : empty_needles_) {
    found[static_cast<std::size_t>(id)] = 1;
    any = true;
  }
  if (next_.empty()) return any;
  const auto classes = static_cast<std::size_t>(classes_);
  std::size_t state = 0;
  for (const char c : text) {
    state = static_cast<std::size_t>(next_[state * classes + byte_class_[static_cast<unsigned char>(c)]]);
    if (!has_output_[state]) continue;
    for (int node = static_cast<int>(state); node >= 0; node = trie_[static_cast<std::size_t>(node)].out) {
      for (const int id : trie_[static_cast<std::size_t>(node)].ends) found[static_cast<std::size_t>(id)] = 1;
    }
    any = true;
  }
  return any;
}

}  // namespace quorinth
