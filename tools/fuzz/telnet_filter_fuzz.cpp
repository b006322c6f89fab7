// Random bytes through the telnet filter, cut into reads at points the input chooses. Besides
// the sanitizers' findings it checks what must hold for any stream: cutting the reads
// differently changes nothing, the filter never adds bytes, and the GMCP list stays bounded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/telnet_stream_filter.h"

namespace {

struct Outcome {
  std::string text;
  std::vector<std::string> gmcp;
};

Outcome run(std::string_view stream, const std::vector<std::size_t>& cuts) {
  quorinth::TelnetStreamFilter filter;
  Outcome outcome;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    outcome.text += filter.feed(stream.substr(from, cut - from));
    from = cut;
  }
  outcome.text += filter.feed(stream.substr(from));
  outcome.gmcp.assign(filter.gmcp_messages().begin(), filter.gmcp_messages().end());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte seeds where the stream is cut; the rest is the stream.
  const unsigned seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::size_t> cuts;
  if (!stream.empty()) {
    const std::size_t step = 1 + seed % 17;
    for (std::size_t at = step; at < stream.size(); at += step + (at * seed) % 5) {
      cuts.push_back(at);
    }
  }

  const Outcome whole = run(stream, {});
  const Outcome pieces = run(stream, cuts);
  if (whole.text != pieces.text || whole.gmcp != pieces.gmcp) std::abort();
  if (whole.text.size() > stream.size()) std::abort();
  if (whole.gmcp.size() > quorinth::TelnetStreamFilter::MAX_GMCP_MESSAGES) std::abort();
  if (stream.find('\xFF') == std::string_view::npos && whole.text != stream) std::abort();
  for (const auto& message : whole.gmcp) {
    if (message.empty()) std::abort();
  }
  return 0;
}
