#include "core/net/line_reader.h"

#include <gtest/gtest.h>

#include "core/text/utf8.h"

#include <string>
#include <utility>
#include <vector>

namespace quorinth {
namespace {

using Lines = std::vector<std::string>;

struct Read {
  Read(std::string bytes, Lines lines, std::size_t probes = 0,
       DisconnectMarker marker = DisconnectMarker::none)
      : bytes(std::move(bytes)), lines(std::move(lines)), probes(probes), marker(marker) {}
  std::string bytes;
  Lines lines;
  std::size_t probes;
  DisconnectMarker marker;
};

struct Case {
  Case(const char* name, std::vector<Read> reads, std::string partial = "")
      : name(name), reads(std::move(reads)), partial(std::move(partial)) {}
  const char* name;
  std::vector<Read> reads;
  std::string partial;
};

const std::vector<Case>& cases() {
  using enum DisconnectMarker;
  static const std::vector<Case> table = {
      {"a line cut between reads arrives whole with the second read",
       {{"one\r\ntw", {"one\n"}}, {"o\r\n", {"two\n"}}}},
      {"a CR ending one read and an LF opening the next make one line end",
       {{"a\r", {"a\n"}}, {"\nb\n", {"b\n"}}}},
      {"a CR ending one read and another CR opening the next make two",
       {{"a\r", {"a\n"}}, {"\rb\n", {"\n", "b\n"}}}},
      {"lone CR, CR LF and LF all end lines; blank lines stay",
       {{"a\rb\r\n\r\nc\n\nd", {"a\n", "b\n", "\n", "c\n", "\n"}}},
       "d"},
      {"a two-byte character cut between reads arrives whole",
       {{"caf\xC3", {}}, {"\xA9\n", {"caf\xC3\xA9\n"}}}},
      {"a four-byte character cut over three reads arrives whole",
       {{"\xF0\x9F", {}}, {"\x98", {}}, {"\x80!\n", {"\xF0\x9F\x98\x80!\n"}}}},
      {"invalid bytes become one replacement character per maximal subpart",
       {{"a\xFF\xC3(\xE2\x82\n", {"a\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\n"}}}},
      {"lag probes are counted and dropped, leading white space allowed",
       {{"  #$#perform_network_42\r\nhello\r\n\t#$#perform_network_\r\n", {"hello\n"}, 2}}},
      {"the lag probe prefix is matched with its letter case",
       {{"#$#PERFORM_network_1\n", {"#$#PERFORM_network_1\n"}}}},
      {"a disconnect marker in any case ends the read's lines but not the partial one",
       {{"before\n *** DisConnected ***\nafter\n#$#perform_network_1\nmore",
         {"before\n", " *** DisConnected ***\n"},
         0,
         disconnect}},
       "more"},
      {"lines of the next read after a marker are delivered",
       {{"*** shutting down: now\nx\n", {"*** shutting down: now\n"}, 0, disconnect},
        {"y\n", {"y\n"}}}},
      {"redirect markers are told apart from plain disconnects",
       {{"*** Redirecting connection to new port 7778 ***\n",
         {"*** Redirecting connection to new port 7778 ***\n"},
         0,
         redirect},
        {"\xC2\xA0*** REDIRECTING... ***\nz\n",
         {"\xC2\xA0*** REDIRECTING... ***\n"},
         0,
         redirect}}},
      {"text that only begins with a closed marker is ordinary text and keeps the read whole",
       {{"*** Disconnected *** twice last night\n*** Created ***?\nafter\n",
         {"*** Disconnected *** twice last night\n", "*** Created ***?\n", "after\n"}},
        {"*** disconnected ***  \r\nlost\n", {"*** disconnected ***  \n"}, 0, disconnect}}},
      {"a marker not at the start of the line is ordinary text",
       {{"say *** disconnected ***\n**** disconnected ***\n",
         {"say *** disconnected ***\n", "**** disconnected ***\n"}}}},
  };
  return table;
}

TEST(LineReader, ATakenPromptIsNotShownAgainWhenTheRestOfItsLineArrives) {
  LineReader reader;
  EXPECT_EQ(reader.take_prompt(), "");
  EXPECT_TRUE(reader.feed("Hello\r\nPassword: ").lines == Lines{"Hello\n"});
  EXPECT_EQ(reader.take_prompt(), "Password: \n");
  EXPECT_EQ(reader.partial_line(), "");
  EXPECT_TRUE(reader.feed("\r").lines.empty());
  EXPECT_EQ(reader.feed("\nWelcome\r\n").lines, Lines{"Welcome\n"});

  // What the server adds to the prompt's line is a line of its own; only an empty rest goes.
  EXPECT_TRUE(reader.feed("Name: ").lines.empty());
  EXPECT_EQ(reader.take_prompt(), "Name: \n");
  EXPECT_EQ(reader.feed("(guest)\n\n").lines, (Lines{"(guest)\n", "\n"}));
}

TEST(LineReader, TurnsReadsIntoBatchesOfCompleteLines) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LineReader reader;
    for (const Read& read : c.reads) {
      const LineReader::Batch batch = reader.feed(read.bytes);
      EXPECT_EQ(batch.lines, read.lines) << read.bytes;
      EXPECT_EQ(batch.lag_probes, read.probes);
      EXPECT_EQ(batch.marker, read.marker);
    }
    EXPECT_EQ(reader.partial_line(), c.partial);
  }
}

// Whatever the cut, two reads give the lines of one, in the same order.
TEST(LineReader, WhereAStreamIsCutDoesNotChangeItsLines) {
  const std::string stream =
      "Room\r\n\r\nA caf\xC3\xA9 \xE2\x98\x95 here.\rExits: \xF0\x9F\x9A\xAA north\n\xFFtail";
  LineReader whole;
  Lines expected = whole.feed(stream).lines;
  expected.push_back(whole.partial_line());
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    LineReader reader;
    Lines lines = reader.feed(stream.substr(0, cut)).lines;
    const Lines rest = reader.feed(stream.substr(cut)).lines;
    lines.insert(lines.end(), rest.begin(), rest.end());
    lines.push_back(reader.partial_line());
    EXPECT_EQ(lines, expected);
  }
}

TEST(LineReader, AnEndlessLineIsPassedOnOnceItReachesTheLimit) {
  LineReader reader;
  const std::string chunk(4096, 'x');
  std::size_t fed = 0;
  LineReader::Batch batch;
  while (batch.lines.empty()) {
    batch = reader.feed(chunk);
    fed += chunk.size();
    ASSERT_LE(fed, LineReader::MAX_PARTIAL_LINE + chunk.size());
  }
  ASSERT_EQ(batch.lines.size(), 1u);
  EXPECT_EQ(batch.lines[0], std::string(fed, 'x') + "\n");
  EXPECT_TRUE(reader.partial_line().empty());
  EXPECT_EQ(reader.feed("end\n").lines, Lines{"end\n"});
}

TEST(LineReader, AnOutOfBandLineOverTheLimitKeepsItsFirstPartAndDropsTheRest) {
  // 9 MB of one buffer line: the store takes the first part, and nothing of the rest may reach
  // the pane as text of its own. Letters of two bytes put a character across the limit.
  LineReader reader;
  const std::string chunk = [] {
    std::string c;
    for (int i = 0; i < 1365; ++i) c += "\xC3\xA9";
    return c + "xx";
  }();
  std::vector<std::string> lines;
  int cuts = 0;
  auto feed = [&](std::string_view bytes) {
    auto batch = reader.feed(bytes);
    cuts += batch.out_of_band_cut ? 1 : 0;
    for (auto& line : batch.lines) lines.push_back(std::move(line));
  };
  feed("before\n  #$#Buffers | chat | ");
  for (std::size_t fed = 0; fed < 9'000'000; fed += chunk.size()) feed(chunk);
  feed("tail of the buffer line\nafter\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "before\n");
  EXPECT_TRUE(lines[1].starts_with("  #$#Buffers | chat | \xC3\xA9"));
  EXPECT_LE(lines[1].size(), LineReader::MAX_PARTIAL_LINE + 1);
  EXPECT_GE(lines[1].size(), LineReader::MAX_PARTIAL_LINE - 4);
  EXPECT_TRUE(lines[1].ends_with("\n"));
  EXPECT_EQ(lines[2], "after\n");
  EXPECT_EQ(cuts, 1);
  EXPECT_TRUE(is_valid_utf8(lines[1]));
}

}  // namespace
}  // namespace quorinth
