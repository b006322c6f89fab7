/*
 * Separates telnet control sequences from the game text in a byte stream. feed() returns the text
 * and runs the rest through a state machine whose state lives in members, so a sequence cut
 * anywhere between two calls is picked up where it stopped. Subnegotiation bytes gather in a
 * bounded buffer; a complete GMCP one is decoded, trimmed and queued in `gmcp_messages_`. Echo
 * announcements only update `server_echoes_`, and no reply is produced here.
 */
#include "core/net/telnet_stream_filter.h"

#include <cstring>
#include <vector>

namespace quorinth {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (the Unicode practice), so
// a broken payload still yields as much text as it holds.
std::vector<char32_t> decode_utf8_lossy(std::string_view bytes) {
  std::vector<char32_t> out;
  // Each code point uses up at least one byte, so this is enough.
  out.reserve(bytes.size());
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // Some lead bytes narrow the range of the second byte. That shuts out overlong forms: E0 80 80
    // would otherwise decode to U+0000.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    } else {
      // A stray continuation byte or a lead that UTF-8 never uses costs one replacement, and
      // decoding resumes at the next byte.
      out.push_back(REPLACEMENT_CHARACTER);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const unsigned char next = at(i + taken);
      const unsigned char low = taken == 1 ? second_low : 0x80;
      const unsigned char high = taken == 1 ? second_high : 0xBF;
      if (next < low || next > high) break;
      code = (code << 6) | (next & 0x3F);
      ++taken;
    }
    // The byte that broke the sequence is not consumed. E2 82 41 gives one U+FFFD for the first
    // two bytes and then "A".
    out.push_back(taken == length ? code : REPLACEMENT_CHARACTER);
    i += taken;
  }
  return out;
}

// Expects what the decoder yields: no surrogates and nothing above U+10FFFF. U+20AC, for example,
// takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims code points rather than bytes, so wide blanks such as U+3000 go too, and the result is
// valid UTF-8 whatever came in.
std::string trimmed_text(std::string_view payload) {
  const auto codes = decode_utf8_lossy(payload);
  std::size_t begin = 0;
  std::size_t end = codes.size();
  while (begin < end && is_white_space(codes[begin])) ++begin;
  while (end > begin && is_white_space(codes[end - 1])) --end;
  std::string text;
  // Only an estimate: one broken byte grows into the three bytes of U+FFFD.
  text.reserve(payload.size());
  for (std::size_t i = begin; i < end; ++i) append_utf8(text, codes[i]);
  return text;
}

}  // namespace

std::string TelnetStreamFilter::feed(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  std::size_t i = 0;
  while (i < data.size()) {
    if (state_ == State::data) {
      // Text runs are copied whole; only the byte 255 needs the state machine.
      const void* found = std::memchr(data.data() + i, IAC, data.size() - i);
      const std::size_t stop =
          found == nullptr
              ? data.size()
              : static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
      out.append(data.substr(i, stop - i));
      i = stop;
      // The data ended inside text, so the state stays `data` for the next call.
      if (i == data.size()) break;
      state_ = State::iac;
      ++i;
      continue;
    }
    const char raw = data[i++];
    const auto b = static_cast<std::uint8_t>(raw);
    switch (state_) {
      case State::data:
        break;  // handled above
      case State::iac:
        // A doubled 255 stands for one literal byte 255 in the text.
        if (b == IAC) {
          out.push_back(raw);
          state_ = State::data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
          // Kept because the option byte that gives it meaning may arrive only with the next call.
          command_ = b;
          state_ = State::telnet_option;
        } else if (b == SB) {
          clear_subnegotiation();
          state_ = State::subnegotiation_option;
        } else {
          // Other commands have no operand; both bytes are dropped from the text.
          state_ = State::data;
        }
        break;
      case State::telnet_option:
        // DO and DONT, and options other than ECHO, are consumed without effect.
        if (b == ECHO && command_ == WILL) server_echoes_ = true;
        if (b == ECHO && command_ == WONT) server_echoes_ = false;
        command_ = -1;
        state_ = State::data;
        break;
      case State::subnegotiation_option:
        subnegotiation_option_ = b;
        subnegotiation_buffer_.clear();
        state_ = State::subnegotiation_data;
        break;
      case State::subnegotiation_data:
        if (b == IAC) {
          state_ = State::subnegotiation_iac;
        } else {
          append_to_subnegotiation(raw);
        }
        break;
      case State::subnegotiation_iac:
        if (b == IAC) {
          // The payload doubles 255 as well, so one copy is stored and collecting goes on.
          append_to_subnegotiation(raw);
          state_ = State::subnegotiation_data;
        } else {
          // Only SE completes the subnegotiation. Another byte here abandons it, and that byte is
          // consumed too.
          if (b == SE && !subnegotiation_overflowed_) {
            _handle_subnegotiation(static_cast<std::uint8_t>(subnegotiation_option_),
                                   subnegotiation_buffer_);
          }
          clear_subnegotiation();
          state_ = State::data;
        }
        break;
    }
  }
  return out;
}

// A payload of exactly MAX_SUBNEGOTIATION_SIZE bytes is kept; one more discards it all. The flag
// then stays set until the subnegotiation ends, so the remaining bytes are still parsed in step
// but not stored.
void TelnetStreamFilter::append_to_subnegotiation(char byte) {
  if (subnegotiation_overflowed_) return;
  if (subnegotiation_buffer_.size() >= MAX_SUBNEGOTIATION_SIZE) {
    subnegotiation_overflowed_ = true;
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(subnegotiation_buffer_);
    return;
  }
  subnegotiation_buffer_.push_back(byte);
}

void TelnetStreamFilter::clear_subnegotiation() {
  subnegotiation_option_ = -1;
  subnegotiation_buffer_.clear();
  subnegotiation_overflowed_ = false;
}

// `payload` views the buffer that feed() clears right afterwards, so the queue gets a string of
// its own. Blank messages are skipped, and beyond the limit the oldest are dropped first.
void TelnetStreamFilter::_handle_subnegotiation(std::uint8_t option, std::string_view payload) {
  if (option != GMCP) return;
  std::string text = trimmed_text(payload);
  if (text.empty()) return;
  gmcp_messages_.push_back(std::move(text));
  while (gmcp_messages_.size() > MAX_GMCP_MESSAGES) gmcp_messages_.pop_front();
}

}  // namespace quorinth
