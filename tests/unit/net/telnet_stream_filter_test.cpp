/*
 * Feeds byte strings to TelnetStreamFilter and checks both the text it returns and the GMCP
 * messages it collects. One table of inputs and expected results serves two tests: the first gives
 * the filter a whole input in one read, the second cuts the same input at each position and then
 * into single bytes, so that parser state has to survive between reads. The other tests keep one
 * filter through several reads to check the payload size limit and the bounded list of messages.
 */
#include "core/net/telnet_stream_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace quorinth {
namespace {

// Builds a byte string from a mix of text pieces and single byte values.
struct Bytes {
  std::string value;
  // Elements convert to Bytes on their own, which is why the constructors are not explicit: {"a",
  // IAC, IAC, "b"} joins four one-byte parts into 61 FF FF 62.
  Bytes(std::initializer_list<Bytes> parts) {
    for (const auto& part : parts) value += part.value;
  }
  // Copying stops at the first zero byte, so a NUL in the input has to be written as the number 0.
  Bytes(const char* text) : value(text) {}
  Bytes(int byte) : value(1, static_cast<char>(byte)) {}
};

constexpr int IAC = 255;
constexpr int WILL = 251;
constexpr int WONT = 252;
constexpr int DO = 253;
constexpr int DONT = 254;
constexpr int SB = 250;
constexpr int SE = 240;
constexpr int NOP = 241;
constexpr int GA = 249;
// An option number rather than a command: it follows SB or a negotiation verb.
constexpr int GMCP = 201;

struct Case {
  const char* name;
  Bytes input;
  Bytes output;
  std::vector<std::string> gmcp;
};

const std::vector<Case>& cases() {
  // The filter returns raw bytes but repairs payloads to UTF-8: an escaped 255 stays the byte FF
  // in the output, while in a payload it is an invalid sequence and is expected as EF BF BD.
  static const std::vector<Case> table = {
      {"plain text passes unchanged",
       {"look\r\nYou see a door.\n"},
       {"look\r\nYou see a door.\n"},
       {}},
      {"escaped 255 becomes one data byte", {"a", IAC, IAC, "b"}, {"a", IAC, "b"}, {}},
      {"negotiation inside text vanishes", {"hel", IAC, WILL, GMCP, "lo"}, {"hello"}, {}},
      {"every negotiation verb vanishes",
       {IAC, WONT, 1, "a", IAC, DO, 24, "b", IAC, DONT, 31, "c"},
       {"abc"},
       {}},
      {"negotiation whose option byte is 255 vanishes", {IAC, DO, IAC, "x"}, {"x"}, {}},
      {"single commands are dropped",
       {"a", IAC, NOP, "b", IAC, GA, "c", IAC, 0, "d"},
       {"abcd"},
       {}},
      {"gmcp payload is collected trimmed",
       {"x", IAC, SB, GMCP, " Core.Hello {\"v\":1} ", IAC, SE, "y"},
       {"xy"},
       {"Core.Hello {\"v\":1}"}},
      {"other options' payloads are dropped",
       {"x", IAC, SB, 24, " xterm ", IAC, SE, "y"},
       {"xy"},
       {}},
      {"white-space-only gmcp payload adds nothing", {IAC, SB, GMCP, " \t\r\n", IAC, SE}, {""}, {}},
      {"escaped 255 inside a payload is one byte",
       {IAC, SB, GMCP, "a", IAC, IAC, "b", IAC, SE},
       {""},
       {std::string("a\xEF\xBF\xBD"
                    "b")}},
      {"unicode white space is trimmed and multi-byte text kept",
       {IAC, SB, GMCP,
        "\xC2\xA0"
        "Caf\xC3\xA9 \xE2\x80\x83",
        IAC, SE},
       {""},
       {"Caf\xC3\xA9"}},
      {"invalid UTF-8 becomes replacement characters",
       {IAC, SB, GMCP, "a\xC3(\xF0\x9F\x98z\xC0", IAC, SE},
       {""},
       {"a\xEF\xBF\xBD(\xEF\xBF\xBDz\xEF\xBF\xBD"}},
      {"unterminated subnegotiation swallows text until IAC and a byte",
       {IAC, SB, GMCP, "hidden", IAC, 'x', "shown"},
       {"shown"},
       {}},
      {"two payloads kept in arrival order",
       {IAC, SB, GMCP, "one", IAC, SE, IAC, SB, GMCP, "two", IAC, SE},
       {""},
       {"one", "two"}},
      {"subnegotiation with empty payload then text", {IAC, SB, GMCP, IAC, SE, "z"}, {"z"}, {}},
  };
  return table;
}

struct Result {
  std::string output;
  std::vector<std::string> gmcp;
};

// Uses a new filter for each call, so no state carries from one case to the next, and copies the
// messages out before that filter is destroyed.
Result run(const std::vector<std::string>& reads) {
  TelnetStreamFilter filter;
  Result result;
  for (const auto& read : reads) result.output += filter.feed(read);
  result.gmcp.assign(filter.gmcp_messages().begin(), filter.gmcp_messages().end());
  return result;
}

TEST(TelnetStreamFilter, RemovesCommandsAndCollectsGmcpAsTheTableSays) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto result = run({c.input.value});
    EXPECT_EQ(result.output, c.output.value);
    EXPECT_EQ(result.gmcp, c.gmcp);
  }
}

TEST(TelnetStreamFilter, GivesTheSameResultWhereverTheReadsAreCut) {
  for (const auto& c : cases()) {
    const std::string& input = c.input.value;
    // The bound is inclusive, so cuts 0 and size() are tried as well and the filter also meets an
    // empty first and an empty second read.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      const auto result = run({input.substr(0, cut), input.substr(cut)});
      EXPECT_EQ(result.output, c.output.value);
      EXPECT_EQ(result.gmcp, c.gmcp);
    }
    std::vector<std::string> single_bytes;
    for (char b : input) single_bytes.emplace_back(1, b);
    SCOPED_TRACE(std::string(c.name) + ", one byte per read");
    const auto result = run(single_bytes);
    EXPECT_EQ(result.output, c.output.value);
    EXPECT_EQ(result.gmcp, c.gmcp);
  }
}

TEST(TelnetStreamFilter, AnswersNothingForAReadThatIsOnlyACommand) {
  TelnetStreamFilter filter;
  // The command is spread over three reads: the trailing IAC is held back, WILL alone yields
  // nothing, and the option byte completes the command so that "more" passes as text.
  EXPECT_EQ(filter.feed(Bytes{"text", IAC}.value), "text");
  EXPECT_EQ(filter.feed(Bytes{WILL}.value), "");
  EXPECT_EQ(filter.feed(Bytes{GMCP, "more"}.value), "more");
}

TEST(TelnetStreamFilter, KeepsAPayloadOfExactlyTheLimitAndAbandonsALongerOne) {
  const std::size_t limit = TelnetStreamFilter::MAX_SUBNEGOTIATION_SIZE;
  TelnetStreamFilter filter;
  const std::string at_limit(limit, 'a');
  // The option byte does not count towards the limit: exactly limit bytes after GMCP are still
  // kept.
  EXPECT_EQ(filter.feed(Bytes{IAC, SB, GMCP}.value + at_limit + Bytes{IAC, SE, "x"}.value), "x");
  ASSERT_EQ(filter.gmcp_messages().size(), 1u);
  EXPECT_EQ(filter.gmcp_messages().back().size(), limit);

  // One byte more (an escaped 255) and the block is abandoned.
  EXPECT_EQ(filter.feed(Bytes{IAC, SB, GMCP}.value + std::string(limit, 'b') +
                        Bytes{IAC, IAC, IAC, SE, "after"}.value),
            "after");
  EXPECT_EQ(filter.gmcp_messages().size(), 1u);

  // An abandoned block still swallows what follows, across reads, until IAC SE.
  EXPECT_EQ(filter.feed(Bytes{IAC, SB, GMCP}.value + std::string(limit + 10, 'c')), "");
  // IAC IAC is a data byte here too and must not be taken for the end of the block.
  EXPECT_EQ(filter.feed(Bytes{"hidden", IAC, IAC, "hidden"}.value), "");
  EXPECT_EQ(filter.feed(Bytes{IAC, SE, "shown"}.value), "shown");
  EXPECT_EQ(filter.gmcp_messages().size(), 1u);

  // The abandoned block leaves nothing behind for the next one.
  filter.feed(Bytes{IAC, SB, GMCP, "next", IAC, SE}.value);
  EXPECT_EQ(filter.gmcp_messages().back(), "next");
}

TEST(TelnetStreamFilter, KeepsOnlyTheMostRecentGmcpMessages) {
  TelnetStreamFilter filter;
  // With ten messages over the maximum, m0 to m9 are pushed out and m10 becomes the oldest one
  // kept.
  const std::size_t total = TelnetStreamFilter::MAX_GMCP_MESSAGES + 10;
  for (std::size_t n = 0; n < total; ++n) {
    filter.feed(Bytes{IAC, SB, GMCP}.value + "m" + std::to_string(n) + Bytes{IAC, SE}.value);
  }
  const auto& messages = filter.gmcp_messages();
  ASSERT_EQ(messages.size(), TelnetStreamFilter::MAX_GMCP_MESSAGES);
  EXPECT_EQ(messages.front(), "m10");
  EXPECT_EQ(messages.back(), "m" + std::to_string(total - 1));
}

}  // namespace
}  // namespace quorinth
