#include "core/net/line_reader.h"

#include <algorithm>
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
  std::size_t i = 0;
  if (skip_next_lf_ && !bytes.empty()) {
    skip_next_lf_ = false;
    if (bytes.front() == '\n') i = 1;
  }
  const std::size_t size = bytes.size();
  std::size_t cr = bytes.find('\r', i);
  if (cr == std::string_view::npos) {
    decoder_.decode(bytes.substr(i), partial_);
  } else {
    // The buffer outlives the read so that a connection's reads allocate nothing here.
    normalized_.clear();
    while (true) {
      normalized_.append(bytes.substr(i, cr - i));
      normalized_ += '\n';
      i = cr + 1;
      if (i == size) {
        skip_next_lf_ = true;  // the LF may open the next read
      } else if (bytes[i] == '\n') {
        ++i;
      }
      cr = bytes.find('\r', i);
      if (cr == std::string_view::npos) break;
    }
    normalized_.append(bytes.substr(std::min(i, size)));
    decoder_.decode(normalized_, partial_);
  }

  Batch batch;
  if (dropping_) {
    const auto end = partial_.find('\n');
    if (end == std::string::npos) {
      partial_.clear();
      scanned_ = 0;
      return batch;
    }
    partial_.erase(0, end + 1);
    dropping_ = false;
    scanned_ = 0;
  }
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
    const std::string_view line(partial_.data() + start, lf + 1 - start);
    start = lf + 1;
    if (take(batch, line)) {
      // Nothing after a marker is shown; what waits of the next line still waits.
      lf = partial_.rfind('\n');
      start = lf + 1;
      break;
    }
    lf = partial_.find('\n', start);
  }
  partial_.erase(0, start);
  if (partial_.size() >= MAX_PARTIAL_LINE) {
    if (strip_leading_space(partial_).starts_with("#$#")) {
      // Cut before a character that the limit would cut in two.
      std::size_t cut = MAX_PARTIAL_LINE;
      std::size_t lead = cut;
      while (lead > 0 && (static_cast<unsigned char>(partial_[lead]) & 0xC0) == 0x80) --lead;
      cut = lead;
      partial_.resize(cut);
      dropping_ = true;
      batch.out_of_band_cut = true;
    }
    partial_ += '\n';
    if (batch.marker == DisconnectMarker::none) take(batch, partial_);
    partial_.clear();
  }
  scanned_ = partial_.size();
  return batch;
}

std::string LineReader::take_prompt() {
  if (partial_.empty()) return {};
  std::string line = std::move(partial_) + "\n";
  partial_.clear();
  scanned_ = 0;
  prompt_taken_ = true;
  return line;
}

bool LineReader::take(Batch& batch, std::string_view line) {
  const std::string_view text = strip_leading_space(line);
  // Only lines that begin with "#" or "*" can be probes or markers.
  if (!text.empty() && text.front() == '#' && text.starts_with(LAG_PROBE_PREFIX)) {
    ++batch.lag_probes;
    return false;
  }
  const DisconnectMarker marker =
      !text.empty() && text.front() == '*' ? classify_disconnect_marker(text) : DisconnectMarker::none;
  batch.lines.emplace_back(line);
  if (marker == DisconnectMarker::none) return false;
  batch.marker = marker;
  return true;
}

}  // namespace quorinth
