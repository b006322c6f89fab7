#pragma once
// Removes telnet commands (option negotiation, subnegotiation blocks, single commands) from the
// bytes read from the server and keeps the text of GMCP subnegotiations. It never answers the
// server: every option it is offered or asked for simply stays off. It does note whether the
// server has said it will echo (WILL ECHO): servers say so while they ask for a password, and
// stop (WONT ECHO) once it is typed.
//
// Not thread-safe. The connection's receiving thread owns it and is the only caller; anyone else
// reading gmcp_messages() must be serialised with that thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace quorinth {

class TelnetStreamFilter {
 public:
  static constexpr std::uint8_t IAC = 255;
  static constexpr std::uint8_t DONT = 254;
  static constexpr std::uint8_t DO = 253;
  static constexpr std::uint8_t WONT = 252;
  static constexpr std::uint8_t WILL = 251;
  static constexpr std::uint8_t SB = 250;
  static constexpr std::uint8_t SE = 240;
  static constexpr std::uint8_t GMCP = 201;
  static constexpr std::uint8_t ECHO = 1;

  // A server that opens a subnegotiation and never ends it must not be able to grow memory
  // without end: a payload longer than this is abandoned and nothing of it is kept.
  static constexpr std::size_t MAX_SUBNEGOTIATION_SIZE = std::size_t{1} << 20;
  // Nothing in the client reads the GMCP texts yet, so only the most recent ones are kept.
  static constexpr std::size_t MAX_GMCP_MESSAGES = 256;

  // Takes the bytes of one read and answers the bytes that are text, in their order (possibly
  // none). A command cut by the end of one read is completed by the next.
  std::string feed(std::string_view data);

  // The last word of the server on ECHO was WILL: what the player types is not to be shown.
  bool server_echoes() const { return server_echoes_; }

  // GMCP payloads as UTF-8 text, trimmed, oldest first.
  const std::deque<std::string>& gmcp_messages() const { return gmcp_messages_; }

 private:
  enum class State {
    data,
    iac,
    telnet_option,
    subnegotiation_option,
    subnegotiation_data,
    subnegotiation_iac,
  };

  void _handle_subnegotiation(std::uint8_t option, std::string_view payload);
  void append_to_subnegotiation(char byte);
  void clear_subnegotiation();

  State state_ = State::data;
  int command_ = -1;  // the negotiation verb being skipped, -1 for none
  int subnegotiation_option_ = -1;
  std::string subnegotiation_buffer_;
  bool subnegotiation_overflowed_ = false;
  bool server_echoes_ = false;
  std::deque<std::string> gmcp_messages_;
};

}  // namespace quorinth
