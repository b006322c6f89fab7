#pragma once
// Turns the text bytes of a connection (telnet commands already removed) into complete lines:
// CR LF and lone CR become LF, also when the CR ends one read and the LF begins the next; UTF-8
// is decoded as a stream with U+FFFD for invalid bytes; the text after the last line end waits
// for the next read. It also finds the two kinds of lines the receiving thread itself acts on:
// the lag probe, which is answered and never shown, and the disconnect and redirect markers,
// after which the rest of the read is not shown.
//
// Not thread-safe: one receiving thread owns one reader, which lives as long as its connection.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8_stream.h"

namespace quorinth {

// What a line tells about the connection's end: nothing, a disconnect the server means, or a
// move of the connection to another port (also a disconnect).
enum class DisconnectMarker { none, disconnect, redirect };

// The marker `line` (as received) begins with.
DisconnectMarker classify_disconnect_marker(std::string_view line);

class LineReader {
 public:
  static constexpr std::string_view LAG_PROBE_PREFIX = "#$#perform_network_";
  static constexpr std::string_view LAG_REPLY = "#$#client_network_lag";

  // A server that never ends its line must not grow memory without end: a partial line that
  // reaches this many bytes is passed on as a line of its own (an out-of-band line only once:
  // the rest of it is dropped).
  static constexpr std::size_t MAX_PARTIAL_LINE = std::size_t{1} << 20;

  struct Batch {
    // Complete lines for the interface, each ending in "\n", in the order read.
    std::vector<std::string> lines;
    // Lag probes met among them; each wants one LAG_REPLY.
    std::size_t lag_probes = 0;
    // The marker that ended this read's lines (it is the last of `lines`), if any.
    DisconnectMarker marker = DisconnectMarker::none;
    // An out-of-band line reached MAX_PARTIAL_LINE: its first MAX_PARTIAL_LINE bytes are among
    // `lines`, and the rest of it, up to its line end, is dropped. Unlike text, which may be
    // shown in pieces, the rest of a protocol line would be shown as text of its own.
    bool out_of_band_cut = false;
  };

  // Takes the text bytes of one read.
  Batch feed(std::string_view bytes);

  // Text after the last line end, waiting for the rest of its line.
  const std::string& partial_line() const { return partial_; }

  // The waiting text as a line of its own (with "\n"), for a prompt the server will not end
  // before the player answers; empty when nothing waits. What arrives later of that line comes
  // as a line of its own, and an empty rest is dropped, so the prompt is never shown twice.
  std::string take_prompt();

 private:
  // Adds one complete line to the batch unless it is a lag probe; true when it is a marker,
  // which ends the batch.
  static bool take(Batch& batch, std::string_view line);

  std::string normalized_;

  Utf8StreamDecoder decoder_;
  std::string partial_;
  std::size_t scanned_ = 0;  // bytes of partial_ already known to hold no LF
  bool skip_next_lf_ = false;
  bool prompt_taken_ = false;
  bool dropping_ = false;  // the rest of a cut out-of-band line is still arriving
};

}  // namespace quorinth
