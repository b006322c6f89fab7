// Random bytes through the line reader, cut into reads at points the input chooses. Besides the
// sanitizers' findings it checks what must hold for any stream: lines are valid UTF-8 with one
// LF at their end and no CR, the waiting partial line stays bounded, a marker is always the last
// line of its batch and lag probes never reach the batch; and when no marker discards anything,
// cutting the reads differently changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/line_reader.h"
#include "core/text/unicode_space.h"
#include "core/text/utf8_stream.h"

namespace {

using quorinth::DisconnectMarker;
using quorinth::LineReader;

struct Outcome {
  std::vector<std::string> lines;
  std::size_t probes = 0;
  std::string partial;
  bool marker_seen = false;
};

void check(bool condition) {
  if (!condition) std::abort();
}

bool valid_utf8(std::string_view text) {
  quorinth::Utf8StreamDecoder decoder;
  return decoder.decode(text) == text && decoder.pending() == 0;
}

void check_batch(const LineReader::Batch& batch) {
  for (std::size_t i = 0; i < batch.lines.size(); ++i) {
    const std::string& line = batch.lines[i];
    check(!line.empty() && line.back() == '\n');
    check(line.find('\n') == line.size() - 1);
    check(line.find('\r') == std::string::npos);
    check(valid_utf8(line));
    check(!quorinth::strip_leading_space(line).starts_with(LineReader::LAG_PROBE_PREFIX));
    const DisconnectMarker marker = quorinth::classify_disconnect_marker(line);
    const bool last = i + 1 == batch.lines.size();
    check(last ? marker == batch.marker : marker == DisconnectMarker::none);
  }
  if (batch.lines.empty()) check(batch.marker == DisconnectMarker::none);
}

Outcome run(std::string_view stream, const std::vector<std::size_t>& cuts) {
  LineReader reader;
  Outcome outcome;
  auto feed = [&](std::string_view piece) {
    const LineReader::Batch batch = reader.feed(piece);
    check_batch(batch);
    outcome.lines.insert(outcome.lines.end(), batch.lines.begin(), batch.lines.end());
    outcome.probes += batch.lag_probes;
    outcome.marker_seen = outcome.marker_seen || batch.marker != DisconnectMarker::none;
    check(reader.partial_line().size() < LineReader::MAX_PARTIAL_LINE);
    check(reader.partial_line().find_first_of("\r\n") == std::string::npos);
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    feed(stream.substr(from, cut - from));
    from = cut;
  }
  feed(stream.substr(from));
  outcome.partial = reader.partial_line();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::size_t> cuts;
  const std::size_t step = 1 + seed % 13;
  for (std::size_t at = step; at < stream.size(); at += step + (at * seed) % 7) {
    cuts.push_back(at);
  }

  const Outcome whole = run(stream, {});
  const Outcome pieces = run(stream, cuts);
  // An overlong line is cut where a read crosses the limit, so only shorter streams compare.
  if (!whole.marker_seen && !pieces.marker_seen && stream.size() < LineReader::MAX_PARTIAL_LINE) {
    check(whole.lines == pieces.lines);
    check(whole.probes == pieces.probes);
    check(whole.partial == pieces.partial);
  }
  return 0;
}
