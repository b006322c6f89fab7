#include "core/mcp/mcp_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorinth::mcp {
namespace {

TEST(mcp_quoting, text_that_begins_like_an_out_of_band_line_goes_quoted_and_nothing_else_does) {
  struct Case {
    const char* line;
    const char* sent;
  };
  const std::vector<Case> cases = {
      {"#$#not an mcp line", "#$\"#$#not an mcp line"},
      {"#$\"quoted", "#$\"#$\"quoted"},
      {"#$#", "#$\"#$#"},
      {" #$#indented", " #$#indented"},
      {"#$ almost", "#$ almost"},
      {"say #$#", "say #$#"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(quote_in_band(c.line), c.sent);
    EXPECT_EQ(needs_quote(c.line), std::string(c.line) != c.sent);
  }
}

TEST(mcp_quoting, a_received_quoted_line_is_the_text_after_the_prefix) {
  EXPECT_EQ(unquote_received("#$\"#$#this isn't: really an: \"out-of-band message\""),
            "#$#this isn't: really an: \"out-of-band message\"");
  EXPECT_EQ(unquote_received("#$\""), "");
  EXPECT_EQ(unquote_received("#$#mcp version: 2.1 to: 2.1"), std::nullopt);
  EXPECT_EQ(unquote_received(" #$\"x"), std::nullopt);
}

std::vector<std::string> described(const StartLine& start) {
  std::vector<std::string> out{start.name, start.auth_key.value_or("(no key)")};
  for (const Argument& argument : start.arguments) {
    out.push_back(argument.key + (argument.multiline ? "*" : "") + "=" + argument.value);
  }
  return out;
}

TEST(mcp_syntax, message_lines_read_as_their_parts) {
  struct Case {
    const char* line;
    std::vector<std::string> parts;  // name, key, then key=value
  };
  const std::vector<Case> cases = {
      {"#$#mcp version: 2.1 to: 2.1", {"mcp", "(no key)", "version=2.1", "to=2.1"}},
      {"#$#MCP-Negotiate-Can AbC9 Package: edit  min-version:   1.0 max-version: 1.0",
       {"mcp-negotiate-can", "AbC9", "package=edit", "min-version=1.0", "max-version=1.0"}},
      {"#$#say 12345 what: \"Hi \\\"there\\\" \\\\ back\" from: Biff",
       {"say", "12345", "what=Hi \"there\" \\ back", "from=Biff"}},
      {"#$#spam 1 text*: \"\" _data-tag: 9b76", {"spam", "1", "text*=", "_data-tag=9b76"}},
      {"#$#mcp-negotiate-end 3487   ", {"mcp-negotiate-end", "3487"}},
      {"#$#x 1 name: \"caf\xC3\xA9 \" ref: #7:look_at",
       {"x", "1", "name=caf\xC3\xA9 ", "ref=#7:look_at"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed parsed = parse_message_line(c.line);
    ASSERT_TRUE(parsed.line) << parsed.error;
    ASSERT_TRUE(std::holds_alternative<StartLine>(*parsed.line));
    EXPECT_EQ(described(std::get<StartLine>(*parsed.line)), c.parts);
  }
}

TEST(mcp_syntax, multi_line_values_keep_every_character_after_the_one_space) {
  struct Case {
    const char* line;
    const char* tag;
    const char* key;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"#$#* 9b76 text: This is some sample text.", "9b76", "text", "This is some sample text."},
      {"#$#* 9b76 text:", "9b76", "text", ""},
      {"#$#* 9b76 text: ", "9b76", "text", ""},
      {"#$#* 9b76 TEXT:     four spaces, two after  ", "9b76", "text",
       "    four spaces, two after  "},
      {"#$#* t content: #$#* t content: \"quoted\" \\ : *", "t", "content",
       "#$#* t content: \"quoted\" \\ : *"},
      {"#$#* t content: .", "t", "content", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed parsed = parse_message_line(c.line);
    ASSERT_TRUE(parsed.line) << parsed.error;
    const auto& more = std::get<ContinueLine>(*parsed.line);
    EXPECT_EQ(more.tag, c.tag);
    EXPECT_EQ(more.key, c.key);
    EXPECT_EQ(more.text, c.text);
  }
  const Parsed end = parse_message_line("#$#: 9b76 ");
  ASSERT_TRUE(end.line);
  EXPECT_EQ(std::get<EndLine>(*end.line).tag, "9b76");
}

TEST(mcp_syntax, malformed_lines_are_not_messages) {
  for (const char* line :
       {"#$#", "#$#1abc 1", "#$# edit name: x upload: y", "#$#say 1 what: \"unterminated",
        "#$#say 1 what:", "#$#say 1 what: a WHAT: b", "#$#say 1 what:\"x\"",
        "#$#say 1 what: \"x\"y", "#$#say 1 wh\"at: x", "#$#say 1 :x", "#$#say a\"b c: d", "#$#*",
        "#$#* tag", "#$#* tag 1key: x", "#$#:", "#$#: a b", "not out of band"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parse_message_line(line).line);
  }
}

TEST(mcp_syntax, written_values_read_back_as_they_were) {
  const std::vector<std::pair<std::string, std::string>> arguments = {
      {"plain", "word"},           {"empty", ""},  {"spaced", "two words"}, {"escaped", "a\"b\\c"},
      {"reference", "#7:look_at"}, {"star", "a*"}, {"utf8", "caf\xC3\xA9"}, {"content*", ""},
  };
  const std::string line = format_start_line("dns-x-set", "K1", arguments);
  EXPECT_EQ(line,
            "#$#dns-x-set K1 plain: word empty: \"\" spaced: \"two words\" escaped: "
            "\"a\\\"b\\\\c\" reference: \"#7:look_at\" star: \"a*\" utf8: \"caf\xC3\xA9\" "
            "content*: \"\"");
  const Parsed parsed = parse_message_line(line);
  ASSERT_TRUE(parsed.line) << parsed.error;
  const auto& start = std::get<StartLine>(*parsed.line);
  ASSERT_EQ(start.arguments.size(), arguments.size());
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    EXPECT_EQ(start.arguments[i].key, arguments[i].first);
    EXPECT_EQ(start.arguments[i].value, arguments[i].second);
  }
  EXPECT_TRUE(start.arguments.back().multiline);
  EXPECT_EQ(format_continue_line("t1", "content", " .x"), "#$#* t1 content:  .x");
  EXPECT_EQ(format_end_line("t1"), "#$#: t1");
}

}  // namespace
}  // namespace quorinth::mcp
