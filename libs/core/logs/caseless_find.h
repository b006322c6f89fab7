#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorinth {

// A literal search that folds ASCII letters only: every other byte, UTF-8 included, must match
// exactly, so a term in another script finds only its own spelling. Built once per search and
// used on whole mapped files, which is why it scans for the term's two rarest bytes at once
// and only then compares the whole term.
class CaselessFinder {
 public:
  explicit CaselessFinder(std::string_view term);

  std::size_t size() const { return needle_.size(); }
  // The term with ASCII letters lowered.
  const std::string& needle() const { return needle_; }
  // Offset of the first occurrence that starts at or after `from`, or npos.
  std::size_t find(std::string_view text, std::size_t from = 0) const;

 private:
  bool matches_at(const char* at) const;

  std::string needle_;
  std::size_t first_ = 0;   // the rarest byte's offset in the term
  std::size_t second_ = 0;  // the next rarest, at another offset (equal to first_ for one byte)
};

// Calls on_line with each line of content (its '\n' included) that holds the term, in order.
// Only the lines around hits are ever delimited, so a file with few matches costs one scan.
template <typename OnLine>
void for_each_matching_line(std::string_view content, const CaselessFinder& finder,
                            OnLine&& on_line) {
  const std::string& term = finder.needle();
  if (term.empty()) {
    for (std::size_t start = 0; start < content.size();) {
      const auto end = content.find('\n', start);
      const std::size_t stop = end == std::string_view::npos ? content.size() : end + 1;
      on_line(content.substr(start, stop - start));
      start = stop;
    }
    return;
  }
  // A term with a line break before its last byte would span two lines, and no line holds it.
  const auto newline = term.find('\n');
  if (newline != std::string::npos && newline + 1 < term.size()) return;
  // `from` is always the start of a line.
  for (std::size_t from = 0;;) {
    const std::size_t hit = finder.find(content, from);
    if (hit == std::string_view::npos) return;
    const auto before = content.substr(from, hit - from).rfind('\n');
    const std::size_t start = before == std::string_view::npos ? from : from + before + 1;
    const auto end = content.find('\n', hit + term.size() - 1);
    const std::size_t stop = end == std::string_view::npos ? content.size() : end + 1;
    on_line(content.substr(start, stop - start));
    from = stop;
  }
}

}  // namespace quorinth
