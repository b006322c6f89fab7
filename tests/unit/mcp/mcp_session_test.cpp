#include "core/mcp/mcp_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorinth::mcp {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* GREETING = "#$#mcp version: 2.1 to: 2.1";

// A session whose tokens are K1, K2, ... in the order asked, offering simple edit and status.
struct Fixture {
  int tokens = 0;
  McpSession::Config config() {
    McpSession::Config c;
    c.make_token = [this] { return "K" + std::to_string(++tokens); };
    c.offered = [] {
      return std::vector<PackageRange>{{"dns-org-mud-moo-simpleedit", {1, 0}, {1, 0}},
                                       {"dns-com-awns-status", {1, 0}, {1, 0}}};
    };
    return c;
  }
  McpSession session{config()};

  McpSession::Step take(const std::string& line) { return session.take_line(line); }
  // Greeted, answered, and the server offers both packages and ends its negotiation.
  void negotiated() {
    take(GREETING);
    take("#$#mcp-negotiate-can K1 package: dns-com-awns-status min-version: 1.0 max-version: 1.0");
    take(
        "#$#mcp-negotiate-can K1 package: dns-org-mud-moo-simpleedit min-version: 1.0 "
        "max-version: 1.0");
    take("#$#mcp-negotiate-end K1");
  }
};

TEST(mcp_session, a_greeting_is_answered_with_a_key_and_every_package_offered_at_once) {
  Fixture f;
  const auto step = f.take(GREETING);
  EXPECT_TRUE(step.consumed);
  EXPECT_TRUE(step.started);
  EXPECT_TRUE(step.errors.empty());
  EXPECT_EQ(step.send,
            (Lines{"#$#mcp authentication-key: K1 version: 2.1 to: 2.1",
                   "#$#mcp-negotiate-can K1 package: mcp-negotiate min-version: 1.0 "
                   "max-version: 2.0",
                   "#$#mcp-negotiate-can K1 package: dns-org-mud-moo-simpleedit min-version: "
                   "1.0 max-version: 1.0",
                   "#$#mcp-negotiate-can K1 package: dns-com-awns-status min-version: 1.0 "
                   "max-version: 1.0",
                   "#$#mcp-negotiate-end K1"}));
  EXPECT_TRUE(f.session.active());
}

TEST(mcp_session, greetings_that_leave_no_common_version_start_nothing) {
  for (const char* greeting :
       {"#$#mcp version: 1.0 to: 1.0", "#$#mcp version: 1.0", "#$#mcp version: 2.2 to: 3.0",
        "#$#mcp to: 2.1", "#$#mcp version: two to: 2.1"}) {
    SCOPED_TRACE(greeting);
    Fixture f;
    const auto step = f.take(greeting);
    EXPECT_TRUE(step.consumed);
    EXPECT_TRUE(step.send.empty());
    EXPECT_EQ(step.errors.size(), 1u);
    EXPECT_FALSE(f.session.active());
  }
  Fixture wide;
  EXPECT_TRUE(wide.take("#$#mcp version: 1.0 to: 2.1").started);
}

TEST(mcp_session, before_a_greeting_other_out_of_band_lines_are_left_alone) {
  Fixture f;
  for (const char* line : {"#$#dns-com-awns-status K1 text: hi", "#$#client | sound_path | x",
                           "#$#* 1 text: x", "#$#x"}) {
    SCOPED_TRACE(line);
    const auto step = f.take(line);
    EXPECT_FALSE(step.consumed);
    EXPECT_TRUE(step.send.empty() && step.messages.empty() && step.errors.empty());
  }
}

TEST(mcp_session, only_messages_with_the_sessions_key_and_an_agreed_package_are_taken) {
  struct Case {
    const char* line;
    std::size_t messages;
    std::size_t errors;
  };
  const std::vector<Case> cases = {
      {"#$#dns-com-awns-status K1 text: \"Quiet night\"", 1, 0},
      {"#$#DNS-COM-AWNS-STATUS K1 TEXT: loud", 1, 0},
      {"#$#dns-com-awns-status k1 text: spoofed", 0, 1},
      {"#$#dns-com-awns-status K2 text: spoofed", 0, 1},
      {"#$#dns-com-awns-status text: no key", 0, 1},
      {"#$#dns-com-awns-statusbar K1 text: \"another package\"", 0, 0},
      {"#$#dns-com-awns-ping K1 id: 5", 0, 0},
      {"#$#not an mcp line", 0, 1},
      {"#$#dns-com-awns-status K1 text: a TEXT: b", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    f.negotiated();
    const auto step = f.take(c.line);
    EXPECT_TRUE(step.consumed);
    EXPECT_EQ(step.messages.size(), c.messages);
    EXPECT_EQ(step.errors.size(), c.errors);
  }
  Fixture f;
  f.negotiated();
  const auto step = f.take("#$#dns-com-awns-status K1 text: \"Quiet night\"");
  ASSERT_EQ(step.messages.size(), 1u);
  EXPECT_EQ(step.messages[0].name, "dns-com-awns-status");
  EXPECT_EQ(step.messages[0].value("text"), "Quiet night");
}

TEST(mcp_session, packages_are_agreed_on_the_highest_common_version_until_the_end) {
  Fixture f;
  f.take(GREETING);
  auto step = f.take(
      "#$#mcp-negotiate-can K1 package: dns-com-awns-status min-version: 1.0 "
      "max-version: 3.0");
  EXPECT_EQ(step.agreed,
            (std::vector<std::pair<std::string, Version>>{{"dns-com-awns-status", Version{1, 0}}}));
  step = f.take(
      "#$#mcp-negotiate-can K1 package: dns-org-mud-moo-simpleedit min-version: 2.0 "
      "max-version: 3.0");
  EXPECT_TRUE(step.agreed.empty());
  step = f.take(
      "#$#mcp-negotiate-can K1 package: dns-com-unknown min-version: 1.0 "
      "max-version: 1.0");
  EXPECT_TRUE(step.agreed.empty());
  EXPECT_TRUE(step.errors.empty());
  f.take("#$#mcp-negotiate-end K1");
  EXPECT_TRUE(f.session.server_negotiation_ended());
  step = f.take(
      "#$#mcp-negotiate-can K1 package: dns-org-mud-moo-simpleedit min-version: 1.0 "
      "max-version: 1.0");
  EXPECT_TRUE(step.agreed.empty());
  EXPECT_EQ(step.errors.size(), 1u);
  EXPECT_EQ(f.session.agreed_version("dns-com-awns-status"), (Version{1, 0}));
  EXPECT_FALSE(f.session.agreed_version("dns-org-mud-moo-simpleedit"));
  // A message of a package the server never offered is ignored.
  EXPECT_TRUE(
      f.take("#$#dns-org-mud-moo-simpleedit-content K1 reference: x content: y").messages.empty());
}

TEST(mcp_session, multi_line_values_are_assembled_in_order_among_other_lines) {
  Fixture f;
  f.negotiated();
  EXPECT_TRUE(f.take("#$#dns-org-mud-moo-simpleedit-content K1 reference: \"#7:look_at\" name: "
                     "\"Look\" type: moo-code content*: \"\" other*: \"\" _data-tag: T9")
                  .messages.empty());
  f.take("#$#* T9 content: first");
  f.take("#$#* T9 other: elsewhere");
  // Another message may come between the lines of this one.
  EXPECT_EQ(f.take("#$#dns-com-awns-status K1 text: meanwhile").messages.size(), 1u);
  f.take("#$#* T9 content: .");
  f.take("#$#* T9 content:");
  f.take("#$#* T9 content: #$#* T9 content: not a line of its own");
  // Lines of a tag never opened are ignored without a word.
  const auto stray = f.take("#$#* T8 content: stray");
  EXPECT_TRUE(stray.consumed && stray.errors.empty());
  EXPECT_EQ(f.take("#$#* T9 undeclared: x").errors.size(), 1u);
  const auto step = f.take("#$#: T9");
  ASSERT_EQ(step.messages.size(), 1u);
  const Message& message = step.messages[0];
  EXPECT_EQ(message.value("reference"), "#7:look_at");
  EXPECT_EQ(message.value("type"), "moo-code");
  EXPECT_FALSE(message.values.contains("_data-tag"));
  EXPECT_EQ(message.lines.at("content"),
            (Lines{"first", ".", "", "#$#* T9 content: not a line of its own"}));
  EXPECT_EQ(message.lines.at("other"), (Lines{"elsewhere"}));
  // Ended: its tag is free, and later lines with it are strays.
  EXPECT_TRUE(f.take("#$#* T9 content: late").errors.empty());
  EXPECT_TRUE(f.take("#$#: T9").messages.empty());
}

// A session with smaller bounds, greeted, that has agreed on the status package.
McpSession bounded(Fixture& f, std::size_t max_bytes, std::size_t max_open) {
  auto config = f.config();
  config.max_message_bytes = max_bytes;
  config.max_open_messages = max_open;
  McpSession session(config);
  session.take_line(GREETING);
  session.take_line(
      "#$#mcp-negotiate-can K1 package: dns-com-awns-status min-version: 1.0 max-version: 1.0");
  return session;
}

TEST(mcp_session, a_message_over_the_size_limit_is_dropped_with_one_error) {
  Fixture f;
  McpSession session = bounded(f, 200, McpSession::DEFAULT_MAX_OPEN_MESSAGES);
  session.take_line("#$#dns-com-awns-status K1 text*: \"\" _data-tag: big");
  std::size_t errors = 0;
  for (int i = 0; i < 20; ++i) {
    const auto step = session.take_line("#$#* big text: " + std::string(20, 'x'));
    EXPECT_TRUE(step.consumed);
    errors += step.errors.size();
  }
  EXPECT_EQ(errors, 1u);
  const auto end = session.take_line("#$#: big");
  EXPECT_TRUE(end.messages.empty() && end.errors.empty());
  EXPECT_EQ(
      session.take_line("#$#dns-com-awns-status K1 text: " + std::string(300, 'y')).errors.size(),
      1u);
}

TEST(mcp_session, messages_open_at_once_are_bounded) {
  Fixture f;
  McpSession session = bounded(f, McpSession::DEFAULT_MAX_MESSAGE_BYTES, 2);
  const auto open = [&](const std::string& tag) {
    return session.take_line("#$#dns-com-awns-status K1 text*: \"\" _data-tag: " + tag);
  };
  EXPECT_TRUE(open("a").errors.empty());
  EXPECT_TRUE(open("b").errors.empty());
  EXPECT_EQ(open("c").errors.size(), 1u);
  EXPECT_EQ(open("a").errors.size(), 1u) << "a tag already in use";
  EXPECT_EQ(session.take_line("#$#: a").messages.size(), 1u);
  EXPECT_TRUE(open("c").errors.empty());
  EXPECT_EQ(session.take_line("#$#dns-com-awns-status K1 text*: \"\"").errors.size(), 1u)
      << "no data tag";
}

TEST(mcp_session, a_new_greeting_starts_afresh_and_a_reset_ends_the_session) {
  Fixture f;
  f.negotiated();
  f.take("#$#dns-com-awns-status K1 text*: \"\" _data-tag: T1");
  const auto again = f.take(GREETING);
  EXPECT_TRUE(again.started);
  EXPECT_EQ(again.send.front(), "#$#mcp authentication-key: K2 version: 2.1 to: 2.1");
  EXPECT_FALSE(f.session.agreed_version("dns-com-awns-status"));
  f.take(
      "#$#mcp-negotiate-can K2 package: dns-com-awns-status min-version: 1.0 "
      "max-version: 1.0");
  EXPECT_TRUE(f.take("#$#: T1").messages.empty()) << "forgotten with the old session";
  // The answers to the replaced greeting still arriving are dropped without a word.
  const auto old = f.take("#$#dns-com-awns-status K1 text: old");
  EXPECT_TRUE(old.consumed && old.messages.empty() && old.errors.empty());
  EXPECT_EQ(f.take("#$#dns-com-awns-status K2 text: new").messages.size(), 1u);

  f.session.reset();
  EXPECT_FALSE(f.session.active());
  EXPECT_FALSE(f.take("#$#dns-com-awns-status K2 text: after").consumed);
  EXPECT_TRUE(f.session.compose("dns-com-awns-status", {{"text", "x"}}).empty());
}

TEST(mcp_session, composed_messages_carry_the_key_and_a_fresh_tag_for_multi_line_values) {
  Fixture f;
  f.take(GREETING);
  EXPECT_EQ(f.session.compose("dns-com-awns-ping-reply", {{"id", "7"}}),
            (Lines{"#$#dns-com-awns-ping-reply K1 id: 7"}));
  EXPECT_EQ(f.session.compose("dns-org-mud-moo-simpleedit-set",
                              {{"reference", "#7:look_at"}, {"type", "moo-code"}},
                              {{"content", {".x", "", "#$#not an mcp line", "  two"}}}),
            (Lines{"#$#dns-org-mud-moo-simpleedit-set K1 reference: \"#7:look_at\" type: "
                   "moo-code content*: \"\" _data-tag: K2",
                   "#$#* K2 content: .x", "#$#* K2 content: ",
                   "#$#* K2 content: #$#not an mcp line", "#$#* K2 content:   two", "#$#: K2"}));
}

}  // namespace
}  // namespace quorinth::mcp
