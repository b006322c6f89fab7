#include "core/mcp/mcp_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mcp/mcp_simple_edit.h"

namespace quorinth::mcp {
namespace {

using Lines = std::vector<std::string>;

class SetClock final : public MonotonicClock {
 public:
  double now() const override { return seconds; }
  void sleep_for(double s) const override { seconds += s; }
  mutable double seconds = 100.0;
};

std::string can(const std::string& package) {
  return "#$#mcp-negotiate-can K1 package: " + package + " min-version: 1.0 max-version: 1.0";
}

// A client whose tokens are K1, K2, ... with every hook recorded.
struct Recorder {
  int tokens = 0;
  bool local_edit = true;
  SetClock clock;
  Lines sent;
  std::vector<SimpleEditContent> edits;
  Lines statuses;
  Lines errors;
  std::unique_ptr<McpClient> client;

  Recorder() {
    McpClient::Config config;
    config.client_name = "Quorinth";
    config.client_version = "2.2.8";
    config.make_token = [this] { return "K" + std::to_string(++tokens); };
    config.clock = &clock;
    McpClient::Hooks hooks;
    hooks.send_out_of_band = [this](const std::string& line) { sent.push_back(line); };
    hooks.offer_simple_edit = [this] { return local_edit; };
    hooks.open_simple_edit = [this](SimpleEditContent content) {
      edits.push_back(std::move(content));
    };
    hooks.show_status = [this](const std::string& text) { statuses.push_back(text); };
    hooks.log_error = [this](const std::string& message) { errors.push_back(message); };
    client = std::make_unique<McpClient>(std::move(config), std::move(hooks));
  }

  bool take(const std::string& line) { return client->take_line(line); }
  Lines take_sent() {
    Lines out;
    out.swap(sent);
    return out;
  }
  void greeted_with_every_package() {
    take("#$#mcp version: 2.1 to: 2.1");
    for (const char* package : {"dns-org-mud-moo-simpleedit", "dns-com-vmoo-client",
                                "dns-com-awns-status", "dns-com-awns-ping"}) {
      take(can(package));
    }
    take("#$#mcp-negotiate-end K1");
    take_sent();
  }
};

TEST(mcp_client, offers_its_packages_and_simple_edit_only_while_local_editing_is_on) {
  for (const bool local_edit : {true, false}) {
    SCOPED_TRACE(local_edit);
    Recorder r;
    r.local_edit = local_edit;
    EXPECT_TRUE(r.take("#$#mcp version: 2.1 to: 2.1"));
    Lines packages;
    for (const std::string& line : r.take_sent()) {
      const auto at = line.find("package: ");
      if (at != std::string::npos)
        packages.push_back(line.substr(at + 9, line.find(' ', at + 9) - at - 9));
    }
    Lines expected{"mcp-negotiate"};
    if (local_edit) expected.push_back("dns-org-mud-moo-simpleedit");
    for (const char* p : {"dns-com-vmoo-client", "dns-com-awns-status", "dns-com-awns-ping"}) {
      expected.push_back(p);
    }
    EXPECT_EQ(packages, expected);
  }
}

TEST(mcp_client, tells_its_name_once_agreed_and_the_pane_size_whenever_it_changes) {
  Recorder r;
  r.client->set_screen_size(80, 24);
  EXPECT_TRUE(r.sent.empty()) << "nothing before a session";
  r.take("#$#mcp version: 2.1 to: 2.1");
  r.take_sent();
  r.take(can("dns-com-vmoo-client"));
  EXPECT_EQ(r.take_sent(),
            (Lines{"#$#dns-com-vmoo-client-info K1 name: Quorinth text-version: 2.2.8 "
                   "internal-version: 20208",
                   "#$#dns-com-vmoo-client-screensize K1 cols: 80 rows: 24"}));
  r.client->set_screen_size(80, 24);
  EXPECT_TRUE(r.take_sent().empty());
  r.client->set_screen_size(100, 30);
  EXPECT_EQ(r.take_sent(), (Lines{"#$#dns-com-vmoo-client-screensize K1 cols: 100 rows: 30"}));
}

TEST(mcp_client, a_text_to_edit_opens_and_each_save_goes_back_line_for_line) {
  Recorder r;
  EXPECT_FALSE(r.client->send_simple_edit_set("#7:look_at", "moo-code", {"x"}));
  r.greeted_with_every_package();
  for (const char* line :
       {"#$#dns-org-mud-moo-simpleedit-content K1 reference: \"#7:look_at\" name: \"Look\" "
        "type: moo-code content*: \"\" _data-tag: T5",
        "#$#* T5 content: player:tell(\"hi\");", "#$#* T5 content: .", "#$#: T5"}) {
    EXPECT_TRUE(r.take(line));
  }
  ASSERT_EQ(r.edits.size(), 1u);
  EXPECT_EQ(r.edits[0].reference, "#7:look_at");
  EXPECT_EQ(r.edits[0].name, "Look");
  EXPECT_EQ(r.edits[0].type, "moo-code");
  EXPECT_EQ(r.edits[0].lines, (Lines{"player:tell(\"hi\");", "."}));
  EXPECT_EQ(simple_edit_stem(r.edits[0]), "#7_look_at");
  EXPECT_EQ(simple_edit_body(r.edits[0]), "player:tell(\"hi\");\n.");

  EXPECT_TRUE(r.client->send_simple_edit_set("#7:look_at", "moo-code",
                                             {".", "..", "#$#not an mcp line", "#$\"x", ""}));
  EXPECT_EQ(
      r.take_sent(),
      (Lines{"#$#dns-org-mud-moo-simpleedit-set K1 reference: \"#7:look_at\" type: "
             "moo-code content*: \"\" _data-tag: K2",
             "#$#* K2 content: .", "#$#* K2 content: ..", "#$#* K2 content: #$#not an mcp line",
             "#$#* K2 content: #$\"x", "#$#* K2 content: ", "#$#: K2"}));

  // The session of the next connection has not agreed on simple edit (yet): nothing goes.
  r.client->connection_closed();
  EXPECT_FALSE(r.client->send_simple_edit_set("#7:look_at", "moo-code", {"x"}));
  r.take("#$#mcp version: 2.1 to: 2.1");
  EXPECT_FALSE(r.client->send_simple_edit_set("#7:look_at", "moo-code", {"x"}));
}

TEST(mcp_client, an_uploader_outliving_its_client_sends_nothing) {
  auto recorder = std::make_unique<Recorder>();
  std::shared_ptr<McpClient> shared(std::move(recorder->client));
  recorder->client.reset();
  shared->take_line("#$#mcp version: 2.1 to: 2.1");
  shared->take_line(can("dns-org-mud-moo-simpleedit"));
  const EditUploader upload =
      simple_edit_uploader(shared, SimpleEditContent{"#1.text", "note", "string-list", {}});
  EXPECT_TRUE(upload({"a"}));
  EXPECT_EQ(recorder->sent.back(), "#$#: K2");
  shared.reset();
  EXPECT_FALSE(upload({"a"}));
}

TEST(mcp_client, pings_are_answered_at_once_and_a_status_is_told_once) {
  Recorder r;
  r.greeted_with_every_package();
  r.take("#$#dns-com-awns-ping K1 id: 1712345");
  EXPECT_EQ(r.take_sent(), (Lines{"#$#dns-com-awns-ping-reply K1 id: 1712345"}));
  for (const char* text : {"\"Quiet night\"", "\"Quiet\x07 night\"", "Busy", "\"\""}) {
    r.take(std::string("#$#dns-com-awns-status K1 text: ") + text);
  }
  EXPECT_EQ(r.statuses, (Lines{"Quiet night", "Busy", ""}));
}

TEST(mcp_client, errors_reach_the_log_at_most_once_a_minute_each) {
  Recorder r;
  r.greeted_with_every_package();
  for (int i = 0; i < 5; ++i) r.take("#$#dns-com-awns-status WRONG text: x");
  EXPECT_EQ(r.errors.size(), 1u);
  r.take("#$#dns-com-awns-status K1 text*: \"\" _data-tag: T1");
  const std::string big(64 * 1024, 'x');
  for (int i = 0; i < 80; ++i) r.take("#$#* T1 text: " + big);
  EXPECT_EQ(r.errors.size(), 2u) << "one line for the dropped message";
  EXPECT_NE(r.errors.back().find("larger than 4194304 bytes"), std::string::npos);
  r.clock.seconds += 61;
  r.take("#$#dns-com-awns-status WRONG text: x");
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_NE(r.errors.back().find("repeated 5 times"), std::string::npos) << r.errors.back();
}

}  // namespace
}  // namespace quorinth::mcp
