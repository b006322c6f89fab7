#include "core/net/client_network.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_harness.h"
#include "loopback_server.h"

namespace quorinth::testing {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

ClientHarness::Options ports(int port, int ssl_port, std::string host = "127.0.0.1") {
  ClientHarness::Options options;
  options.host = std::move(host);
  options.port = port;
  options.ssl_port = ssl_port;
  return options;
}

ClientHarness::Options auto_login(std::string command) {
  ClientHarness::Options options;
  options.auto_login = std::move(command);
  return options;
}

TestServer::Tls trusted_cert() { return {test_pki().server_cert, test_pki().server_key}; }

// A client connected to a fresh server over one transport; the other port is closed.
struct Connection {
  std::unique_ptr<TestServer> server;
  std::unique_ptr<ClientHarness> client;
  std::unique_ptr<Peer> peer;

  explicit Connection(bool tls, ClientHarness::Options options = {}) {
    server = std::make_unique<TestServer>(tls ? std::optional(trusted_cert()) : std::nullopt);
    options.port = tls ? closed_port() : server->port();
    options.ssl_port = tls ? server->port() : closed_port();
    client = std::make_unique<ClientHarness>(options);
    client->net().connect();
    peer = server->accept();
    if (!peer || !client->net().connected()) throw std::runtime_error("no connection");
  }
  ClientNetwork& net() { return client->net(); }
};

struct Transport {
  const char* name;
  bool tls;
};
constexpr Transport kTransports[] = {{"plain", false}, {"tls", true}};

// The ways a TLS port can be unusable: nothing listening, a certificate that does not verify,
// or a port that takes the connection and then does not speak TLS.
struct BadTlsPort {
  std::optional<TestServer> tls_server;
  std::optional<HostileTlsPort> hostile;
  int port = 0;
};

enum class TlsFault {
  refused,
  unknown_authority,
  other_host_name,
  silent,
  hang_up,
  reset,
  garbage
};

void make_bad_tls_port(BadTlsPort& out, TlsFault fault) {
  switch (fault) {
    case TlsFault::refused:
      out.port = closed_port();
      return;
    case TlsFault::unknown_authority:
      out.tls_server.emplace(TestServer::Tls{test_pki().rogue_cert, test_pki().rogue_key});
      break;
    case TlsFault::other_host_name:
      out.tls_server.emplace(
          TestServer::Tls{test_pki().wrong_name_cert, test_pki().wrong_name_key});
      break;
    case TlsFault::silent:  // takes the connection, never answers the handshake
      out.tls_server.emplace();
      break;
    case TlsFault::hang_up:
      out.hostile.emplace(HostileTlsPort::Behaviour::hang_up);
      break;
    case TlsFault::reset:
      out.hostile.emplace(HostileTlsPort::Behaviour::reset);
      break;
    case TlsFault::garbage:
      out.hostile.emplace(HostileTlsPort::Behaviour::garbage);
      break;
  }
  out.port = out.tls_server ? out.tls_server->port() : out.hostile->port();
}

struct FaultCase {
  const char* name;
  TlsFault fault;
  const char* reason;       // in the "SSL connection failed" entry
  std::string_view notice;  // for the player when the plain port is used; empty: none
};

const FaultCase kTlsFaults[] = {
    {"refused", TlsFault::refused, "Connection refused", {}},
    {"unknown authority", TlsFault::unknown_authority, "certificate verify failed",
     ClientNetwork::NOT_ENCRYPTED_NOTICE},
    {"other host name", TlsFault::other_host_name, "certificate verify failed",
     ClientNetwork::NOT_ENCRYPTED_NOTICE},
    {"no handshake answer", TlsFault::silent, "timed out",
     ClientNetwork::NOT_ENCRYPTED_PORT_NOTICE},
    {"hangs up at once", TlsFault::hang_up, "SSL connection failed",
     ClientNetwork::NOT_ENCRYPTED_PORT_NOTICE},
    {"resets", TlsFault::reset, "SSL connection failed", ClientNetwork::NOT_ENCRYPTED_PORT_NOTICE},
    {"speaks something else", TlsFault::garbage, "SSL connection failed",
     ClientNetwork::NOT_ENCRYPTED_PORT_NOTICE},
};

TEST(ClientNetworkConnect, UnusableTlsPortFallsBackToThePlainPortWithOneErrorEntry) {
  for (const FaultCase& c : kTlsFaults) {
    SCOPED_TRACE(c.name);
    TestServer plain;
    BadTlsPort tls_port;
    make_bad_tls_port(tls_port, c.fault);
    const int ssl_port = tls_port.port;
    auto options = ports(plain.port(), ssl_port, "localhost");
    options.timeout = 500ms;
    ClientHarness client(options);

    client.net().connect();

    ASSERT_TRUE(client.net().connected());
    EXPECT_FALSE(client.net().is_tls());
    EXPECT_EQ(client.net().current_port(), plain.port());
    ASSERT_TRUE(client.ui().wait_idle());
    EXPECT_EQ(client.state().current_port, plain.port());
    EXPECT_EQ(client.error_entries_with("SSL connection failed on port " +
                                        std::to_string(ssl_port) + ": "),
              1);
    EXPECT_GE(client.error_entries_with(c.reason), 1);
    EXPECT_EQ(client.error_entries_with("Failed to connect on both ports"), 0);
    // Only a port nobody listens on says nothing about someone in the middle.
    const int told = c.notice.empty() ? 0 : 1;
    EXPECT_EQ(client.notices(), c.notice.empty() ? Lines{} : Lines{std::string(c.notice)});
    EXPECT_EQ(client.error_entries_with("without encryption"), told);
    EXPECT_TRUE(client.verified_hosts().empty());

    auto peer = plain.accept();
    ASSERT_TRUE(peer);
    client.net().send_data("look");
    EXPECT_EQ(peer->read_line(), "look");
    peer->send("You see a door.\r\n");
    EXPECT_EQ(client.next_batch(), Lines{"You see a door.\n"});
    EXPECT_FALSE(client.sources().back().verified_tls);
  }
}

TEST(ClientNetworkConnect, ASessionSeenOverVerifiedTlsNeverFallsBackAndKeepsTrying) {
  for (const FaultCase& c : kTlsFaults) {
    SCOPED_TRACE(c.name);
    TestServer plain;
    BadTlsPort tls_port;
    make_bad_tls_port(tls_port, c.fault);
    ClientHarness::Options options = ports(plain.port(), tls_port.port, "localhost");
    options.timeout = 500ms;
    options.tls_required = true;
    options.auto_login = "connect guest secret";
    ClientHarness client(options);

    client.net().connect();
    client.net().connect();

    EXPECT_FALSE(client.net().connected());
    EXPECT_FALSE(client.net().has_socket());
    // The plain port never hears from the client, so the log-in line never travels in clear.
    EXPECT_EQ(plain.accepted(), 0);
    EXPECT_FALSE(plain.accept(100ms));
    // Said once, however often the retries fail; each attempt fails as one on both ports does.
    EXPECT_EQ(client.notices(), Lines{std::string(ClientNetwork::TLS_DOWNGRADE_REFUSED_NOTICE)});
    EXPECT_EQ(client.failed_first_connects.load(), 2);
    EXPECT_EQ(client.error_entries_with("without encryption: it was reached over verified TLS"), 1);

    // The TLS port works again: the client connects over it, and a later failure is told again.
    TestServer good(trusted_cert());
    client.set_address({"localhost", plain.port(), good.port(), true});
    client.net().connect();
    ASSERT_TRUE(client.net().connected());
    EXPECT_TRUE(client.net().is_tls());
    auto peer = good.accept();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->read_line(), "connect guest secret");
    client.net().disconnect();
    client.set_address({"localhost", plain.port(), tls_port.port, true});
    client.net().connect();
    EXPECT_FALSE(client.net().connected());
    EXPECT_EQ(client.downgrades_refused.load(), 2);
    EXPECT_EQ(plain.accepted(), 0);
  }
}

TEST(ClientNetworkConnect, AVerifiedTlsConnectionIsRememberedUntilThePlayerAllowsPlainAgain) {
  TestServer plain;
  TestServer tls(trusted_cert());
  auto options = ports(plain.port(), tls.port(), "localhost");
  options.timeout = 500ms;
  ClientHarness client(options);

  client.net().connect();
  ASSERT_TRUE(client.net().is_tls());
  EXPECT_EQ(client.verified_hosts(), Lines{"localhost"});
  auto peer = tls.accept();
  ASSERT_TRUE(peer);
  peer->send("Welcome.\r\n");
  EXPECT_EQ(client.next_batch(), Lines{"Welcome.\n"});
  EXPECT_EQ(client.sources().back().host, "localhost");
  EXPECT_TRUE(client.sources().back().verified_tls);

  // The session file has not caught up yet (the address does not say so): the connection's
  // own memory already refuses the plain port, in any letter case of the name.
  HostileTlsPort reset(HostileTlsPort::Behaviour::reset);
  client.net().disconnect();
  client.set_address({"LocalHost", plain.port(), reset.port(), false});
  client.net().connect();
  EXPECT_FALSE(client.net().connected());
  EXPECT_EQ(plain.accepted(), 0);
  EXPECT_EQ(client.downgrades_refused.load(), 1);

  client.net().forget_verified_tls();
  client.net().connect();
  ASSERT_TRUE(client.net().connected());
  EXPECT_FALSE(client.net().is_tls());
  EXPECT_EQ(client.notices().back(), ClientNetwork::NOT_ENCRYPTED_PORT_NOTICE);
}

TEST(ClientNetworkConnect, VerifiedTlsIsUsedAndNamesTheServerOnlyForHostNames) {
  struct Case {
    const char* host;
    const char* server_name;
  };
  for (const Case& c : {Case{"localhost", "localhost"}, Case{"127.0.0.1", ""}}) {
    SCOPED_TRACE(c.host);
    TestServer tls(trusted_cert());
    ClientHarness client(ports(closed_port(), tls.port(), c.host));

    client.net().connect();

    ASSERT_TRUE(client.net().connected());
    EXPECT_TRUE(client.net().is_tls());
    ASSERT_TRUE(client.ui().wait_idle());
    EXPECT_EQ(client.state().current_port, tls.port());
    EXPECT_EQ(client.error_entries_with("SSL connection failed"), 0);
    auto peer = tls.accept();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->server_name(), c.server_name);
    client.net().send_data("say caf\xC3\xA9 | \xE2\x98\x95");
    EXPECT_EQ(peer->read_line(), "say caf\xC3\xA9 | \xE2\x98\x95");
  }
}

TEST(ClientNetworkConnect, BothPortsFailingLeavesNoConnectionAndNoReader) {
  ClientHarness client(ports(closed_port(), closed_port()));

  client.net().connect();

  EXPECT_FALSE(client.net().connected());
  EXPECT_FALSE(client.net().has_socket());
  EXPECT_EQ(client.error_entries_with("Failed to connect on both ports: Connection refused"), 1);
  EXPECT_EQ(threads_named("NetReceive"), 0);
}

TEST(ClientNetworkConnect, EachAttemptGoesWhereTheSessionSaysAtItsStart) {
  TestServer first;
  TestServer second;
  ClientHarness client(ports(first.port(), closed_port()));
  client.net().connect();
  ASSERT_TRUE(first.accept());

  client.net().disconnect();
  client.set_address({"localhost", second.port(), closed_port()});
  client.net().connect();

  auto peer = second.accept();
  ASSERT_TRUE(peer);
  EXPECT_FALSE(first.accept(300ms));
  EXPECT_EQ(client.net().host(), "localhost");
  EXPECT_EQ(client.net().current_port(), second.port());
  client.net().send_data("look");
  EXPECT_EQ(peer->read_line(), "look");
}

TEST(ClientNetworkConnect, ConcurrentAttemptsMakeOneConnection) {
  TestServer plain;
  ClientHarness client(ports(plain.port(), closed_port()));

  std::thread other([&] { client.net().connect(); });
  client.net().connect();
  other.join();

  const auto peer = plain.accept();
  EXPECT_TRUE(peer);
  EXPECT_FALSE(plain.accept(300ms));
  EXPECT_TRUE(client.net().connected());
}

TEST(ClientNetworkReceive, ReadsAreCutIntoWholeLinesAcrossReadBoundaries) {
  struct Step {
    std::string sent;
    Lines batch;
  };
  const std::vector<Step> steps = {
      {"one\r\ntw", {"one\n"}},         {"o\r\n", {"two\n"}},       {"three\r", {"three\n"}},
      {"\nfour\r\n", {"four\n"}},       {"x\ncaf\xC3", {"x\n"}},    {"\xA9\r\n", {"caf\xC3\xA9\n"}},
      {"five\r\n\xFF\xFB", {"five\n"}}, {"\x46six\r\n", {"six\n"}},
  };
  for (const Transport& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    Connection connection(transport.tls);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.sent);
      connection.peer->send(step.sent);
      EXPECT_EQ(connection.client->next_batch(), step.batch);
    }
  }
}

TEST(ClientNetworkReceive, AFloodLargerThanOneReadArrivesWholeAndInOrder) {
  Lines expected;
  std::string flood;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i) + " of the flood, with some padding";
    flood += line + "\r\n";
    expected.push_back(line + "\n");
  }
  for (const Transport& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    Connection connection(transport.tls);
    connection.peer->send(flood);
    EXPECT_EQ(connection.client->collect_lines(expected.size()), expected);
  }
}

TEST(ClientNetworkReceive, LagProbeIsAnsweredAtOnceAndNotShown) {
  for (const Transport& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    Connection connection(transport.tls);
    connection.peer->send("  #$#perform_network_17\r\nhello\r\n");
    EXPECT_EQ(connection.peer->read_line(), "#$#client_network_lag");
    EXPECT_EQ(connection.client->next_batch(), Lines{"hello\n"});
    EXPECT_TRUE(connection.net().last_recv_at().has_value());
    EXPECT_TRUE(connection.net().last_send_at().has_value());
  }
}

TEST(ClientNetworkReceive, ServerCloseIsWantedOnlyRightAfterADisconnectMarker) {
  struct Case {
    const char* sent;
    Lines batch;
    int intentional;
  };
  const Case cases[] = {
      {"*** Disconnected ***\r\nafter\r\nmore\r\n", {"*** Disconnected ***\n"}, 1},
      {"  *** SHUTTING DOWN: maintenance\r\nafter\r\n", {"  *** SHUTTING DOWN: maintenance\n"}, 1},
      {"Goodbye.\r\n", {"Goodbye.\n"}, 0},
  };
  for (const Transport& transport : kTransports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(transport.name) + " " + c.sent);
      Connection connection(transport.tls);
      connection.peer->send(c.sent);
      EXPECT_EQ(connection.client->next_batch(), c.batch);

      ::testing::internal::CaptureStdout();
      connection.peer->close_abruptly();  // TLS without close_notify, as game servers do
      const bool dropped = eventually([&] { return !connection.net().has_socket(); });
      const std::string printed = ::testing::internal::GetCapturedStdout();

      EXPECT_TRUE(dropped);
      EXPECT_FALSE(connection.net().connected());
      EXPECT_EQ(connection.client->intentional_disconnects.load(), c.intentional);
      EXPECT_EQ(printed.find("Broken receive_data."), std::string::npos) << printed;
      EXPECT_FALSE(connection.net()._is_disconnect_pending());
      EXPECT_TRUE(connection.client->no_batch_pending());
    }
  }
}

TEST(ClientNetworkReceive, AQuitCommandMakesTheCloseThatFollowsWantedAndOnlyAnUnwantedCloseIsALoss) {
  struct Case {
    const char* sent;
    int intentional;
    int lost;
  };
  const Case cases[] = {{"@quit", 1, 0}, {"  QUIT ", 1, 0}, {"quitting", 0, 1}, {"say quit", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Connection connection(false);
    connection.net().send_data(c.sent);
    EXPECT_EQ(connection.peer->read_line(), c.sent);
    connection.peer->close_abruptly();
    ASSERT_TRUE(eventually([&] { return !connection.net().has_socket(); }));
    EXPECT_EQ(connection.client->intentional_disconnects.load(), c.intentional);
    EXPECT_EQ(connection.client->losses.load(), c.lost);
  }
}

TEST(ClientNetworkReceive, APasswordPromptUnderServerEchoIsShownAtOnceAndItsAnswerHidden) {
  const std::string will_echo = "\xFF\xFB\x01";
  const std::string wont_echo = "\xFF\xFC\x01";
  Connection connection(false);
  EXPECT_FALSE(connection.net().take_hidden_input());

  connection.peer->send("Password: " + will_echo);
  EXPECT_EQ(connection.client->next_batch(), Lines{"Password: \n"});
  EXPECT_TRUE(connection.net().take_hidden_input());
  EXPECT_FALSE(connection.net().take_hidden_input()) << "only the one answer";

  // The rest of the prompt's line is not shown again as a line of its own.
  connection.peer->send(wont_echo + "\r\nWelcome.\r\n");
  EXPECT_EQ(connection.client->next_batch(), Lines{"Welcome.\n"});

  // A prompt the server gives up on: a complete line ends the wait for the answer.
  connection.peer->send("Password: " + will_echo);
  EXPECT_EQ(connection.client->next_batch(), Lines{"Password: \n"});
  connection.peer->send("\r\nToo slow.\r\n");
  EXPECT_EQ(connection.client->next_batch(), Lines{"Too slow.\n"});
  EXPECT_FALSE(connection.net().take_hidden_input());

  // Text without a line end while the server echoes as usual waits for its line.
  connection.peer->send(wont_echo + "Name: ");
  connection.peer->send("Ann\r\n");
  EXPECT_EQ(connection.client->next_batch(), Lines{"Name: Ann\n"});
  EXPECT_FALSE(connection.net().take_hidden_input());
}

TEST(ClientNetworkReceive, PendingDisconnectWindowLapsesAfterFiveSeconds) {
  Connection connection(false);
  connection.peer->send("*** disconnected ***\r\n");
  ASSERT_TRUE(connection.client->next_batch());
  EXPECT_TRUE(connection.net()._is_disconnect_pending());

  connection.client->advance_clock(5.1);
  EXPECT_TRUE(eventually([&] { return !connection.net()._is_disconnect_pending(); }));
  connection.peer->close_abruptly();

  EXPECT_TRUE(eventually([&] { return !connection.net().connected(); }));
  EXPECT_EQ(connection.client->intentional_disconnects.load(), 0);
}

TEST(ClientNetworkRedirect, RedirectMarkerHoldsOffEveryReconnectForThirtySeconds) {
  Connection connection(false);
  connection.peer->send("*** Redirecting connection to new port 7778 ***\r\nignored\r\n");
  EXPECT_EQ(connection.client->next_batch(),
            Lines{"*** Redirecting connection to new port 7778 ***\n"});
  EXPECT_EQ(connection.client->suspensions.load(), 1);
  EXPECT_EQ(connection.client->last_suspension.load(), 30.0);
  EXPECT_TRUE(connection.net()._is_redirect_handoff_active());

  connection.net().send_data("still connected");
  EXPECT_EQ(connection.peer->read_line(), "still connected");

  connection.peer->close_abruptly();
  ASSERT_TRUE(eventually([&] { return !connection.net().connected(); }));
  EXPECT_EQ(connection.client->intentional_disconnects.load(), 1);

  connection.net().send_data("look");
  EXPECT_EQ(threads_named("NetReconnect"), 0);
  connection.net().connect();
  EXPECT_FALSE(connection.net().connected());

  connection.client->advance_clock(30.5);
  EXPECT_FALSE(connection.net()._is_redirect_handoff_active());
  connection.net().connect();
  EXPECT_TRUE(connection.net().connected());
}

TEST(ClientNetworkSend, LinesTypedWhileDisconnectedFollowTheAutoLoginOfTheReconnectTheyStart) {
  Connection connection(false, auto_login("connect guest sesame"));
  EXPECT_EQ(connection.peer->read_line(), "connect guest sesame");
  connection.net().disconnect();
  connection.net().disconnect();
  EXPECT_TRUE(connection.peer->wait_for_close());

  connection.net().send_data("kept");
  connection.net().send_data("kept too");
  auto second = connection.server->accept();
  ASSERT_TRUE(second);
  // Typed once the reconnect is up but before the lines held for it went out: it waits its
  // turn behind them instead of reaching the server first.
  ASSERT_TRUE(eventually([&] { return connection.net().connected(); }));
  connection.net().send_data("typed meanwhile");
  EXPECT_EQ(second->read_line(), "connect guest sesame");
  EXPECT_EQ(second->read_line(), "kept");
  EXPECT_EQ(second->read_line(), "kept too");
  EXPECT_EQ(second->read_line(), "typed meanwhile");
  EXPECT_TRUE(eventually([] { return threads_named("NetReceive") == 1; }));
  EXPECT_EQ(connection.client->prompts.load(), 0);
  EXPECT_TRUE(connection.client->announced().empty());
}

TEST(ClientNetworkSend, TextThatLooksOutOfBandGoesQuotedOnceAndTheClientsOwnLinesGoAsTheyAre) {
  Connection connection(false);
  EXPECT_EQ(connection.client->connections_opened.load(), 1);
  connection.net().send_data("#$#not an mcp line");
  connection.net().send_data("#$\"quoted already");
  connection.net().send_data(" #$#indented");
  connection.net().send_data("say #$# inside");
  connection.net().send_out_of_band("#$#mcp-negotiate-end 1234");
  for (const char* expected : {"#$\"#$#not an mcp line", "#$\"#$\"quoted already", " #$#indented",
                               "say #$# inside", "#$#mcp-negotiate-end 1234"}) {
    EXPECT_EQ(connection.peer->read_line(), expected);
  }

  // Held while disconnected, each is quoted once, when it is given.
  connection.net().disconnect();
  EXPECT_TRUE(connection.peer->wait_for_close());
  connection.net().send_data("#$#held text");
  connection.net().send_out_of_band("#$#Update-Client");
  auto second = connection.server->accept();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->read_line(), "#$\"#$#held text");
  EXPECT_EQ(second->read_line(), "#$#Update-Client");
  EXPECT_EQ(connection.client->connections_opened.load(), 2);
}

TEST(ClientNetworkSend, LinesTypedWhileDisconnectedAreDroppedWithANoticeWhenTheReconnectFails) {
  ClientHarness client(ports(closed_port(), closed_port()));
  client.net().send_data("look");
  ASSERT_TRUE(eventually([&] { return !client.announced().empty(); }));
  EXPECT_EQ(client.announced(), Lines{std::string(ClientNetwork::HELD_LINE_DROPPED)});
  EXPECT_EQ(client.failed_first_connects.load(), 1);
  EXPECT_EQ(client.failed_reconnects.load(), 0);
}

TEST(ClientNetworkSend, OfflineDialogShowsOnceForManyCommandsAndRetriesWhenOnlineAgain) {
  ClientHarness client(ports(closed_port(), closed_port()));
  const auto attempts = [&] { return client.failed_first_connects.load(); };
  const auto workers_done = [] { return threads_named("NetReconnect") == 0; };

  // Internet up, server unreachable: only the error log knows.
  client.net().send_data("look");
  ASSERT_TRUE(eventually(workers_done));
  EXPECT_EQ(client.prompts.load(), 0);

  client.internet = false;
  std::latch release(1);
  client.prompt_answer = [&] {
    release.wait();
    return false;  // Cancel
  };
  for (const char* command : {"north", "south", "east"}) client.net().send_data(command);
  ASSERT_TRUE(eventually([&] { return client.prompts.load() == 1; }));
  ASSERT_TRUE(eventually(workers_done));
  EXPECT_EQ(client.prompts.load(), 1);
  release.count_down();
  ASSERT_TRUE(client.ui().wait_idle());
  EXPECT_EQ(client.prompts.load(), 1);

  // Try Again once the internet is back: the dialog ends and one more attempt follows the
  // attempt of the command itself.
  const int before = attempts();
  client.prompt_answer = [&] {
    client.internet = true;
    return true;
  };
  client.net().send_data("west");
  EXPECT_TRUE(eventually([&] { return attempts() == before + 2; })) << attempts() - before;
  EXPECT_EQ(client.prompts.load(), 2);
  EXPECT_EQ(client.probes_on_interface_thread.load(), 0);
}

TEST(ClientNetworkSend, AutoLoginFollowsEveryConnectAfterFiftyMilliseconds) {
  Connection connection(false, auto_login("connect guest sesame"));
  EXPECT_EQ(connection.peer->read_line(), "connect guest sesame");
  EXPECT_EQ(connection.client->auto_login_delay_ms.load(), 50);

  connection.net().disconnect();
  connection.net().connect();
  auto second = connection.server->accept();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->read_line(), "connect guest sesame");
}

TEST(ClientNetworkSend, EmptyAutoLoginSendsNothing) {
  Connection connection(false, auto_login(""));
  ASSERT_TRUE(connection.client->ui().wait_idle());
  connection.net().send_data("first");
  EXPECT_EQ(connection.peer->read_line(), "first");
  EXPECT_EQ(connection.client->auto_login_delay_ms.load(), -1);
}

TEST(ClientNetworkReceive, FailureOrRefusalOfTheHandOverDropsTheConnection) {
  for (const bool throws : {true, false}) {
    SCOPED_TRACE(throws ? "throws" : "refuses");
    Connection connection(false);
    connection.client->queue_override = [throws](const Lines&) -> bool {
      if (throws) throw std::runtime_error("queue broke");
      return false;
    };
    connection.peer->send("x\r\n");
    EXPECT_TRUE(connection.peer->wait_for_close());
    EXPECT_FALSE(connection.net().connected());
    const std::string entry = "[" + connection.net().conn_id() + "] Unexpected receive error: ";
    EXPECT_EQ(connection.client->error_entries_with(entry), throws ? 1 : 0);
    EXPECT_EQ(connection.client->error_entries_with("queue broke"), throws ? 1 : 0);
  }
}

TEST(ClientNetworkReceive, AReaderWaitingForRoomInTheHandOverGoesOnWhenReleasedAndEndsOnAHangUp) {
  enum class Then { room, disconnect, close };
  for (const Then then : {Then::room, Then::disconnect, Then::close}) {
    SCOPED_TRACE(static_cast<int>(then));
    Connection connection(false);
    connection.client->set_hand_over_full(true);
    connection.peer->send("one\r\n");
    EXPECT_EQ(connection.client->next_batch(), Lines{"one\n"});
    ASSERT_TRUE(connection.client->wait_for_waiting_readers(1));
    connection.peer->send("two\r\n");
    switch (then) {
      case Then::room:
        connection.client->set_hand_over_full(false);
        EXPECT_EQ(connection.client->next_batch(), Lines{"two\n"});
        break;
      case Then::disconnect:
        connection.net().disconnect();
        EXPECT_TRUE(connection.peer->wait_for_close());
        break;
      case Then::close:
        EXPECT_TRUE(connection.net().close());
        EXPECT_TRUE(connection.peer->wait_for_close());
        break;
    }
    EXPECT_TRUE(connection.client->wait_for_waiting_readers(0));
    if (then != Then::room) {
      EXPECT_FALSE(connection.net().connected());
      EXPECT_TRUE(connection.client->no_batch_pending()) << "a reader let go reads no further";
    }
  }
}

TEST(ClientNetworkClose, CloseEndsAnAttemptOnAPortThatNeverAnswersAndNoneStartsAfter) {
  TestServer silent;  // takes the connection, never answers the TLS handshake
  ClientHarness client(ports(closed_port(), silent.port()));
  std::thread attempt([&] { client.net().connect(); });
  const auto held = silent.accept();  // kept open, so the handshake waits rather than fails

  const auto started = std::chrono::steady_clock::now();
  client.net().close();
  attempt.join();
  ASSERT_TRUE(held);
  // The handshake alone may take ten seconds; a player closing the window waits for none.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_FALSE(client.net().connected());
  EXPECT_EQ(client.error_entries_with("SSL connection failed"), 0);
  EXPECT_EQ(client.error_entries_with("Failed to connect"), 0);

  client.net().connect();
  client.net().send_data("look");
  EXPECT_FALSE(silent.accept(300ms));
}

TEST(ClientNetworkClose, CloseHangsUpAndAnswersTheLoggersAnswer) {
  // The reader of a silent connection sleeps without a timer: the close alone must wake it, or
  // the connection's end would wait for it forever.
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Connection connection(tls);
    EXPECT_TRUE(connection.net().close());
    EXPECT_FALSE(connection.net().connected());
    EXPECT_TRUE(connection.peer->wait_for_close());
  }
}

}  // namespace
}  // namespace quorinth::testing
