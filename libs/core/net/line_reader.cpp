#include "core/net/line_reader.h"

#include <utility>

#include "core/net/server_markers.h"
#include "core/text/unicode_space.h"

namespace quorinth {

DisconnectMarker classify_disconnect_marker(std::string_view line) {
  if (!is_expected_disconnect_line(line)) return DisconnectMarker::none;
  return is_redirect_disconnect_line(line) ? DisconnectMarker::redirect
                                           : DisconnectMarker::disconnect;
}

LineReader::Batch LineReader::feed(std::string_view bytes) {
  std::string normalized;
  normalized.reserve(bytes.size());
  std::size_t i = 0;
  if (skip_next_lf_ && !bytes.empty()) {
    skip_next_lf_ = false;
    if (bytes.front() == '\n') i = 1;
  }
  const std::size_t size = bytes.size();
  while (i < size) {
    const std::size_t cr = bytes.find('\r', i);
    if (cr == std::string_view::npos) {
      normalized.append(bytes.substr(i));
      break;
    }
    normalized.append(bytes.substr(i, cr - i));
    normalized += '\n';
    i = cr + 1;
    if (i == size) {
      skip_next_lf_ = true;  // the LF may open the next read
    } else if (bytes[i] == '\n') {
      ++i;
    }
  }

  decoder_.decode(normalized, partial_);

  std::vector<std::string> complete;
  std::size_t start = 0;
  std::size_t lf = partial_.find('\n', scanned_);
  if (prompt_taken_ && !partial_.empty()) {
    prompt_taken_ = false;
    if (lf == 0) {
      start = 1;  // the line end of a prompt already shown
      lf = partial_.find('\n', start);
    }
  }
  while (lf != std::string::npos) {
    complete.emplace_back(partial_, start, lf + 1 - start);
    start = lf + 1;
    lf = partial_.find('\n', start);
  }
  partial_.erase(0, start);
  if (partial_.size() >= MAX_PARTIAL_LINE) {
    complete.push_back(std::move(partial_) + "\n");
    partial_.clear();
  }
  scanned_ = partial_.size();
  return examine(std::move(complete));
}

std::string LineReader::take_prompt() {
  if (partial_.empty()) return {};
  std::string line = std::move(partial_) + "\n";
  partial_.clear();
  scanned_ = 0;
  prompt_taken_ = true;
  return line;
}

LineReader::Batch LineReader::examine(std::vector<std::string> complete) const {
  Batch batch;
  batch.lines.reserve(complete.size());
  for (std::string& line : complete) {
    if (strip_leading_space(line).starts_with(LAG_PROBE_PREFIX)) {
      ++batch.lag_probes;
      continue;
    }
    const DisconnectMarker marker = classify_disconnect_marker(line);
    batch.lines.push_back(std::move(line));
    if (marker != DisconnectMarker::none) {
      batch.marker = marker;
      break;
    }
  }
  return batch;
}

}  // namespace quorinth
