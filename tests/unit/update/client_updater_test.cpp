// The updater against a real https server on loopback with a test authority made at test time.

#include "core/update/client_updater.h"
#include "core/update/update_install.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "error_log_capture.h"
#include "fake_interface_thread.h"
#include "https_update_server.h"
#include "manual_clock.h"
#include "minisign_fixture.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace fs = std::filesystem;

namespace quorinth::testing {
namespace {

constexpr std::size_t MIB = 1048576;

std::string noise(std::size_t size) {
  std::mt19937_64 random(42);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

DownloadOptions from_localhost() {
  DownloadOptions options;
  options.allowed_hosts = {"localhost"};
  return options;
}

std::vector<std::string> download(const std::string& url, const fs::path& file,
                                  const DownloadOptions& options = from_localhost()) {
  std::vector<std::string> said;
  std::atomic<bool> stop{false};
  download_once(url, file, [&](const std::string& m) { said.push_back(m); }, stop, options);
  return said;
}

std::string failure_of(const std::string& url, const fs::path& file,
                       const DownloadOptions& options = from_localhost()) {
  try {
    download(url, file, options);
  } catch (const UpdateError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(update_addresses, get_the_archive_ending_once_and_must_be_https) {
  EXPECT_EQ(archive_address("https://h/Sounds.ZIP"), "https://h/Sounds.ZIP");
  EXPECT_EQ(archive_address("https://h/sounds"), "https://h/sounds.zip");
  EXPECT_EQ(archive_address("https://h/a.zip"), "https://h/a.zip");
  EXPECT_TRUE(is_https_address("HTTPS://h/a.zip"));
  EXPECT_FALSE(is_https_address("http://h/a.zip"));
  EXPECT_FALSE(is_https_address("file:///etc/passwd.zip"));
  EXPECT_FALSE(is_https_address("https://"));
}

class https_download : public ::testing::Test {
 protected:
  TempDir dir_;
  HttpsUpdateServer server_{dir_ / "server"};
  const fs::path file_ = dir_ / "update.zip";
};

TEST_F(https_download, with_a_length_announces_the_size_and_every_tenth_up_to_ninety) {
  put_file(server_.root() / "big.zip", noise(20 * MIB));
  const auto said = download(server_.url("files/big.zip"), file_);
  std::vector<std::string> expected = {"Download size 20 megabytes"};
  for (int step = 10; step <= 90; step += 10) {
    expected.push_back("Download " + std::to_string(step) + " percent");
  }
  EXPECT_EQ(said, expected);
  EXPECT_EQ(fs::file_size(file_), 20 * MIB);
}

TEST_F(https_download, without_a_length_announces_every_five_mebibytes) {
  put_file(server_.root() / "mid.zip", noise(12 * MIB));
  EXPECT_EQ(download(server_.url("nolength/mid.zip"), file_),
            (std::vector<std::string>{"Downloaded 5 megabytes", "Downloaded 10 megabytes"}));
  EXPECT_EQ(fs::file_size(file_), 12 * MIB);
}

TEST_F(https_download, failures_carry_the_reason_the_player_hears) {
  put_file(server_.root() / "a.zip", "zip");
  EXPECT_EQ(failure_of(server_.url("status/404"), file_), "HTTP 404 Not Found");
  EXPECT_EQ(failure_of(server_.url("status/503"), file_), "HTTP 503 Service Unavailable");
  EXPECT_EQ(failure_of(server_.url("to-http/a.zip"), file_),
            "only secure (https) update addresses are accepted");
  EXPECT_EQ(server_.requests(), "/status/404\n/status/503\n/to-http/a.zip\n");

  // A host that is not the one the certificate names.
  DownloadOptions other_name = from_localhost();
  other_name.allowed_hosts.push_back("127.0.0.2");
  const std::string wrong_name = failure_of(
      "https://127.0.0.2:" + std::to_string(server_.port()) + "/files/a.zip", file_, other_name);
  EXPECT_TRUE(wrong_name.starts_with("network error: ")) << wrong_name;

  // A listener that never answers the TLS handshake.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof address;
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  DownloadOptions quick = from_localhost();
  quick.connect_timeout_seconds = 1;
  quick.low_speed_seconds = 1;
  EXPECT_EQ(failure_of("https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/x.zip",
                       file_, quick),
            "timed out (network too slow or server not responding)");
  close(silent);
}

TEST_F(https_download, contacts_only_allowed_hosts_without_user_information_redirects_included) {
  put_file(server_.root() / "a.zip", "zip");
  const std::string port = std::to_string(server_.port());
  struct Case {
    std::string url;
    std::string failure;   // empty: downloads
    std::string requests;  // what the server saw
  };
  const std::string not_allowed = " is not an allowed update host";
  const std::string user_info = "update addresses may not carry a user name or password";
  const Case cases[] = {
      {"https://192.0.2.1/files/a.zip", "the update host 192.0.2.1" + not_allowed, ""},
      {"https://127.0.0.1:" + port + "/files/a.zip", "the update host 127.0.0.1" + not_allowed, ""},
      {"https://[::ffff:127.0.0.1]:" + port + "/files/a.zip",
       "the update host [::ffff:127.0.0.1]" + not_allowed, ""},
      {"https://127.0.0.1:" + port + "@localhost:" + port + "/files/a.zip", user_info, ""},
      {"https://localhost:" + port + "@192.0.2.1/files/a.zip", user_info, ""},
      {"https://LocalHost:" + port + "/files/a.zip", "", "/files/a.zip\n"},
      {server_.url("to-host/localhost/a.zip"), "", "/to-host/localhost/a.zip\n/files/a.zip\n"},
      {server_.url("to-host/127.0.0.1/a.zip"), "the update host 127.0.0.1" + not_allowed,
       "/to-host/127.0.0.1/a.zip\n"},
      {server_.url("to-host/guest@localhost/a.zip"), user_info, "/to-host/guest@localhost/a.zip\n"},
      {"https://localhost:" + port + "/files/a b.zip", "the update address is malformed", ""},
      {"https:/localhost:" + port + "/files/a.zip",
       "only secure (https) update addresses are accepted", ""},
      {"https:///localhost:" + port + "/files/a.zip", "the update address is malformed", ""},
      {"https://2130706433:" + port + "/files/a.zip", "the update address is malformed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fs::remove(dir_ / "server" / "requests.txt");
    EXPECT_EQ(failure_of(c.url, file_), c.failure.empty() ? "no failure" : c.failure);
    EXPECT_EQ(server_.requests(), c.requests);
    if (c.failure.empty()) {
      EXPECT_EQ(read_file(file_), "zip");
    }
  }
}

TEST_F(https_download, stops_at_the_size_limit_announced_or_received) {
  put_file(server_.root() / "big.zip", noise(3 * MIB));
  DownloadOptions limited = from_localhost();
  limited.max_bytes = 2 * MIB;
  std::vector<std::string> said;
  std::atomic<bool> stop{false};
  const auto fails = [&](const std::string& path) -> std::string {
    said.clear();
    try {
      download_once(
          server_.url(path), file_, [&](const std::string& m) { said.push_back(m); }, stop,
          limited);
    } catch (const DownloadTooLarge& e) {
      return e.what();
    }
    return "no refusal";
  };
  // Refused by its Content-Length before any of the body is kept.
  EXPECT_EQ(fails("files/big.zip"), "the update is larger than 2 megabytes");
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(fs::file_size(file_), 0u);
  // Without one, by what arrives.
  EXPECT_EQ(fails("nolength/big.zip"), "the update is larger than 2 megabytes");
  EXPECT_LE(fs::file_size(file_), 2 * MIB);
  limited.max_bytes = 3 * MIB;
  EXPECT_EQ(fails("nolength/big.zip"), "no refusal");
  EXPECT_EQ(fs::file_size(file_), 3 * MIB);
}

class client_updater : public ::testing::Test {
 protected:
  client_updater() {
    fs::create_directories(app_);
    use_as_app_dir(app_);
  }

  std::unique_ptr<ClientUpdater> make(const std::string& platform_kind = "other_Linux_x86_64",
                                      const MonotonicClock* clock = nullptr) {
    ClientUpdater::Config config;
    config.app_dir = app_;
    config.platform_kind = platform_kind;
    config.package_managed = package_managed_;
    ClientUpdater::Hooks hooks;
    hooks.send_data = [this](const std::string& line) { sent_.push_back(line); };
    hooks.line_source = [this] { return source_; };
    hooks.home_server_host = [] { return std::string("localhost"); };
    hooks.policy = [this] { return policy_; };
    hooks.instances_running = [this] { return instances_; };
    hooks.save_restart_marker = [this] { ++markers_; };
    hooks.start_script = [this](const fs::path& script) {
      scripts_.push_back(script);
      return true;
    };
    hooks.restart = [this] { ++restarts_; };
    hooks.set_updating = [this](bool on) { updating_flags_.push_back(on); };
    return std::make_unique<ClientUpdater>(config, announcer_, clock ? *clock : clock_, hooks);
  }

  // Turns the fake event loop, with the announcer's clock in step, until the update is over
  // and everything queued has been spoken.
  void run_to_end(ClientUpdater& updater) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      ui_.run_all_posted();
      clock_.advance(0.01);
      ui_.advance_ms(10);
      const bool over = !updater.updating() || restarts_ > 0;
      if (over && ui_.pending_posts() == 0 && announcer_.pending() == 0 &&
          ui_.pending_timers() == 0) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    updater.join();
    // The worker clears its flag before it posts its last words, so the loop can see it done
    // with those still to come; once it has ended, whatever it posted is turned through.
    for (int turn = 0; turn < 10000 && (ui_.pending_posts() > 0 || announcer_.pending() > 0 ||
                                        ui_.pending_timers() > 0);
         ++turn) {
      ui_.run_all_posted();
      clock_.advance(0.01);
      ui_.advance_ms(10);
    }
  }

  void turn(int ms) {
    for (int i = 0; i < ms; i += 10) {
      ui_.run_all_posted();
      clock_.advance(0.01);
      ui_.advance_ms(10);
    }
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : spoken_) out.push_back(s.first);
    return out;
  }
  bool said(const std::string& text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  // Served with a signature by the configured key beside it.
  void serve_zip(const std::string& name, const std::vector<ZipMember>& members) {
    write_zip(server_.root() / name, members);
    keys_.sign(server_.root() / name);
  }

  TempDir dir_;
  const fs::path app_ = dir_ / "app";
  HttpsUpdateServer server_{dir_ / "server"};
  FakeInterfaceThread ui_;
  ManualClock clock_;
  std::vector<std::pair<std::string, int>> spoken_;
  UpdateAnnouncer announcer_{ui_, clock_, [this](const std::string& text, int update) {
                               spoken_.emplace_back(text, update);
                             }};
  MinisignKeys keys_{dir_ / "keys"};
  LineSource source_{"localhost", true};
  ClientUpdater::Policy policy_{{}, {keys_.public_key()}};
  int instances_ = 1;
  std::vector<std::string> sent_;
  int markers_ = 0;
  int restarts_ = 0;
  std::vector<fs::path> scripts_;
  std::vector<bool> updating_flags_;
  bool package_managed_ = false;
};

TEST_F(client_updater, sounds_update_is_announced_in_order_and_merged_in_place) {
  put_file(app_ / "sounds" / "Misc" / "old.ogg", "old");
  put_file(app_ / "sounds" / "door.wav", "door");
  serve_zip("sounds_pack.zip", {{"pack/sounds/Misc/new.ogg", "new"},
                                {"pack/filler.bin", noise(20 * MIB), 0100644, true}});
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(" " + server_.url("files/sounds_pack") + " "));
  EXPECT_FALSE(updater->start_client_update(server_.url("files/sounds_pack")));
  run_to_end(*updater);

  const auto all = texts();
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(all[0], "Starting update.\n");
  EXPECT_EQ(all[1], "Update: downloading.\n");
  EXPECT_EQ(all[2], "Download size 20 megabytes.\n");
  const auto hundred = std::find(all.begin(), all.end(), "Download 100 percent.\n");
  ASSERT_NE(hundred, all.end());
  // Whatever percentages were spoken before the end came in rising order; none after it.
  int last = 0;
  for (auto it = all.begin() + 3; it != hundred; ++it) {
    int step = 0;
    ASSERT_EQ(std::sscanf(it->c_str(), "Download %d percent.", &step), 1) << *it;
    EXPECT_GT(step, last);
    last = step;
  }
  const std::vector<std::string> rest(hundred + 1, all.end());
  ASSERT_EQ(rest.size(), 5u) << ::testing::PrintToString(all);
  EXPECT_TRUE(rest[0].starts_with("Download finished in ") && rest[0].ends_with(" seconds.\n"));
  EXPECT_TRUE(rest[1].starts_with("Average download speed ") &&
              rest[1].ends_with(" megabytes per second.\n"));
  EXPECT_EQ((std::vector<std::string>(rest.begin() + 2, rest.end())),
            (std::vector<std::string>{"Update: extracting.\n", "Update: installing sounds.\n",
                                      "Sounds updated successfully.\n"}));
  // Progress shows in the output pane; the stages are only spoken.
  EXPECT_EQ(spoken_[0].second, 1);
  EXPECT_EQ(spoken_[1].second, 0);
  EXPECT_EQ(spoken_[2].second, 1);

  EXPECT_EQ(read_file(app_ / "sounds" / "Misc" / "new.ogg"), "new");
  EXPECT_EQ(read_file(app_ / "sounds" / "Misc" / "old.ogg"), "old");
  EXPECT_EQ(read_file(app_ / "sounds" / "door.wav"), "door");
  EXPECT_EQ(sent_, std::vector<std::string>{"#$#SoundsUpdateComplete"});
  EXPECT_FALSE(fs::exists(app_ / "_update_temp"));
  EXPECT_EQ(updating_flags_, (std::vector<bool>{true, false}));
  // With a key configured, sounds are verified too: the signature comes first.
  EXPECT_EQ(server_.requests(), "/files/sounds_pack.zip.minisig\n/files/sounds_pack.zip\n");
}

TEST_F(client_updater, retries_twice_with_growing_pauses_then_succeeds) {
  // Sounds without a key configured go ahead unsigned.
  policy_.public_keys.clear();
  serve_zip("Sounds.ZIP", {{"sounds/Misc/new.ogg", "new"}});
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("flaky/2/Sounds.ZIP")));
  run_to_end(*updater);
  const auto all = texts();
  EXPECT_EQ(std::count(all.begin(), all.end(),
                       "Download failed (attempt 1 of 3). Retrying.\n"),
            1);
  EXPECT_EQ(std::count(all.begin(), all.end(),
                       "Download failed (attempt 2 of 3). Retrying.\n"),
            1);
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5, 3.0}));
  EXPECT_TRUE(said("Sounds updated successfully.\n"));
  EXPECT_EQ(server_.requests(), "/flaky/2/Sounds.ZIP\n/flaky/2/Sounds.ZIP\n/flaky/2/Sounds.ZIP\n");
}

TEST_F(client_updater, ends_with_the_reason_after_the_third_failure) {
  policy_.public_keys.clear();
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("status/404/sounds")));
  run_to_end(*updater);
  const auto all = texts();
  EXPECT_EQ(all.back(), "Update process error: HTTP 404 Not Found.\n");
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{1.5, 3.0}));
  EXPECT_FALSE(updater->updating());
}

TEST_F(client_updater, insecure_addresses_download_nothing) {
  put_file(server_.root() / "sounds.zip", "zip");
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(
      "http://localhost:" + std::to_string(server_.port()) + "/files/sounds"));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(),
            "Update process error: only secure (https) update addresses are accepted.\n");
  EXPECT_EQ(server_.requests(), "");
  EXPECT_FALSE(fs::exists(app_ / "_update_temp"));

  // A redirect is held to the same rule, and what another attempt would repeat is not retried.
  ASSERT_TRUE(updater->start_client_update(server_.url("to-http/sounds.zip")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(),
            "Update process error: only secure (https) update addresses are accepted.\n");
  EXPECT_EQ(server_.requests(), "/to-http/sounds.zip.minisig\n");
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_FALSE(fs::exists(app_ / "sounds"));
}

TEST_F(client_updater, lines_count_only_over_verified_tls_from_home_and_others_are_logged) {
  ErrorLogCapture errors;
  serve_zip("sounds.zip", {{"sounds/x.ogg", "x"}});
  struct Case {
    LineSource source;
    const char* logged;
  };
  const Case cases[] = {
      {{"localhost", false},
       "Ignored an update line from localhost: it did not come over an "
       "encrypted connection with a verified certificate"},
      {{"elsewhere.test", true},
       "Ignored an update line from elsewhere.test: it did not come from the home server"},
      {{"", false}, "Ignored an update line from no connection"},
  };
  auto updater = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    source_ = c.source;
    // A flood of such lines writes one entry, with the repeats counted later.
    for (int i = 0; i < 3; ++i)
      EXPECT_FALSE(updater->start_client_update(server_.url("files/sounds")));
    EXPECT_EQ(errors.count(c.logged), 1u);
  }
  run_to_end(*updater);
  EXPECT_TRUE(spoken_.empty());
  EXPECT_EQ(server_.requests(), "");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(app_), fs::directory_iterator()),
            std::vector<fs::path>{});
  // The home server over verified TLS, in any letter case of its name.
  source_ = {"LocalHost", true};
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds")));
  run_to_end(*updater);
  EXPECT_EQ(read_file(app_ / "sounds" / "x.ogg"), "x");
}

TEST_F(client_updater, update_hosts_besides_home_and_a_size_limit_come_from_the_policy) {
  serve_zip("sounds.zip", {{"sounds/x.ogg", "x"}});
  const std::string by_address =
      "https://127.0.0.1:" + std::to_string(server_.port()) + "/files/sounds";
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(by_address));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(),
            "Update process error: the update host 127.0.0.1 is not an allowed update host.\n");
  EXPECT_EQ(server_.requests(), "");
  EXPECT_FALSE(fs::exists(app_ / "_update_temp"));

  policy_.update_hosts = {"127.0.0.1"};
  ASSERT_TRUE(updater->start_client_update(by_address));
  run_to_end(*updater);
  EXPECT_EQ(read_file(app_ / "sounds" / "x.ogg"), "x");

  put_file(server_.root() / "sounds_big.zip", noise(2 * MIB));
  keys_.sign(server_.root() / "sounds_big.zip");
  policy_.max_bytes = MIB;
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds_big")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(), "Update process error: the update is larger than 1 megabytes.\n");
  // Not retried: a second attempt would only fetch the same too-large file.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(client_updater, program_updates_need_a_good_signature_by_a_configured_key) {
  const std::vector<ZipMember> program = {{"Quorinth/quorinth",
                                           "\x7f"
                                           "ELF new",
                                           0100755}};
  const std::string refused = std::string(ClientUpdater::SIGNATURE_REFUSED) + "\n";
  MinisignKeys stranger(dir_ / "stranger");
  struct Case {
    const char* name;
    std::function<void(const fs::path& archive)> prepare;
    std::string requests;  // beyond the signature's
  };
  const Case cases[] = {
      {"no signature", [](const fs::path& archive) { fs::remove(archive.string() + ".minisig"); },
       ""},
      {"another key's signature", [&](const fs::path& archive) { stranger.sign(archive); },
       "/files/client.zip\n"},
      {"an archive changed after signing",
       [](const fs::path& archive) { std::ofstream(archive, std::ios::app) << "tail"; },
       "/files/client.zip\n"},
      {"a trusted comment changed after signing",
       [](const fs::path& archive) {
         const fs::path sig = archive.string() + ".minisig";
         std::string text = read_file(sig);
         const auto at = text.find("trusted comment: release");
         text.replace(at, 24, "trusted comment: Release");
         write_file(sig, text);
       },
       "/files/client.zip\n"},
      {"not a signature",
       [](const fs::path& archive) { write_file(archive.string() + ".minisig", "<html>"); },
       "/files/client.zip\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorLogCapture errors;
    serve_zip("client.zip", program);
    c.prepare(server_.root() / "client.zip");
    fs::remove(dir_ / "server" / "requests.txt");
    spoken_.clear();
    auto updater = make();
    ASSERT_TRUE(updater->start_client_update(server_.url("files/client")));
    run_to_end(*updater);
    EXPECT_EQ(spoken_.back(), (std::pair<std::string, int>{refused, 1}));
    EXPECT_EQ(server_.requests(), "/files/client.zip.minisig\n" + c.requests);
    EXPECT_EQ(errors.count("Update refused: "), 1u);
    // Nothing unpacked, nothing kept, nothing started.
    EXPECT_FALSE(fs::exists(app_ / "_update_temp"));
    EXPECT_TRUE(scripts_.empty());
    EXPECT_EQ(markers_, 0);
    EXPECT_FALSE(updater->updating());
  }

  // No key configured: nothing is even fetched.
  policy_.public_keys.clear();
  serve_zip("client.zip", program);
  fs::remove(dir_ / "server" / "requests.txt");
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("files/client")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(), refused);
  EXPECT_EQ(server_.requests(), "");
}

TEST_F(client_updater, a_legacy_signature_or_one_of_several_keys_verifies_too) {
  MinisignKeys other(dir_ / "other");
  policy_.public_keys = {"not a key", other.public_key(), keys_.public_key()};
  write_zip(server_.root() / "sounds_legacy.zip", {{"sounds/y.ogg", "y"}});
  keys_.sign(server_.root() / "sounds_legacy.zip", /*legacy=*/true);
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds_legacy")));
  run_to_end(*updater);
  EXPECT_TRUE(said("Sounds updated successfully.\n")) << ::testing::PrintToString(texts());
  EXPECT_EQ(read_file(app_ / "sounds" / "y.ogg"), "y");
}

TEST_F(client_updater, refuses_empty_addresses_and_a_second_windows_instance) {
  auto updater = make("windows");
  EXPECT_FALSE(updater->start_client_update("   "));
  instances_ = 2;
  EXPECT_FALSE(updater->start_client_update(server_.url("files/client")));
  turn(1000);
  EXPECT_EQ(spoken_, (std::vector<std::pair<std::string, int>>{
                         {"Update failed: no update URL provided.\n", 1},
                         {"ERROR: Update canceled! Multiple instances running.\n", 1}}));
  // Sounds do not replace the program, so a second instance does not matter.
  serve_zip("sounds.zip", {{"sounds/x.ogg", "x"}});
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds")));
  run_to_end(*updater);
  EXPECT_EQ(read_file(app_ / "sounds" / "x.ogg"), "x");
}

TEST_F(client_updater, program_update_writes_and_starts_the_script_then_restarts) {
  serve_zip("client.zip", {{"Quorinth/quorinth", "\x7f" "ELF new", 0100755},
                           {"Quorinth/sounds/a.ogg", "a"}});
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("files/client")));
  run_to_end(*updater);
  const auto all = texts();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(all.end() - 3, all.end())),
            (std::vector<std::string>{"Update: extracting.\n",
                                      "Update complete. Preparing to restart.\n",
                                      "Restarting client now.\n"}));
  EXPECT_EQ(markers_, 1);
  EXPECT_EQ(restarts_, 1);
  ASSERT_EQ(scripts_, std::vector<fs::path>{app_ / "finish_update.sh"});
  EXPECT_EQ(read_file(scripts_[0]),
            linux_finishing_script((app_ / "_update_temp" / "extracted" / "Quorinth").string(),
                                   app_.string(), (app_ / "_update_temp").string()));
  EXPECT_NE(fs::status(scripts_[0]).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The process ends from here, so the update never counts as over.
  EXPECT_TRUE(updater->updating());
}

TEST_F(client_updater, program_updates_without_a_program_for_this_system_stop) {
  serve_zip("win.zip", {{"Quorinth/Quorinth.exe", "MZ"}});
  serve_zip("empty.zip", {{"readme.txt", "nothing"}});
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("files/win.zip")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(), "Update error: Platform mismatch.\n");
  EXPECT_EQ(markers_, 1);  // kept: it takes effect at the next start
  ASSERT_TRUE(updater->start_client_update(server_.url("files/empty.zip")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(), "Update error: Game files missing.\n");
  EXPECT_EQ(markers_, 1);
  EXPECT_TRUE(scripts_.empty());
  EXPECT_EQ(restarts_, 0);
  EXPECT_TRUE(fs::exists(app_ / "_update_temp"));  // left for the next update to clear
}

TEST_F(client_updater, a_hostile_archive_ends_in_an_update_error_and_stays_in_its_folder) {
  serve_zip("sounds_evil.zip", {{"../../escaped.ogg", "x"},
                                {"sounds/link", "/etc", 0120777},
                                {"sounds/more.ogg", "y"}});
  put_file(app_ / "sounds" / "keep.ogg", "keep");
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds_evil")));
  run_to_end(*updater);
  EXPECT_EQ(texts().back(), "Update process error: update archive holds a link: sounds/link.\n");
  EXPECT_FALSE(fs::exists(dir_ / "escaped.ogg"));
  EXPECT_FALSE(fs::exists(app_ / "escaped.ogg"));
  EXPECT_EQ(read_file(app_ / "sounds" / "keep.ogg"), "keep");
  EXPECT_FALSE(fs::exists(app_ / "sounds" / "more.ogg"));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(client_updater, a_package_managed_client_leaves_its_program_to_the_package_manager) {
  package_managed_ = true;
  serve_zip("client.zip", {{"Quorinth/quorinth", "\x7f" "ELF new", 0100755}});
  serve_zip("sounds.zip", {{"sounds/Misc/new.ogg", "new"}});
  auto updater = make();
  EXPECT_FALSE(updater->start_client_update(server_.url("files/client")));
  turn(300);
  EXPECT_EQ(spoken_, (std::vector<std::pair<std::string, int>>{
                         {"Update failed: this client is updated by its package manager.\n", 1}}));
  EXPECT_EQ(server_.requests(), "");
  EXPECT_TRUE(updating_flags_.empty());

  // Sounds live in the player's own folder, which the client may still update.
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds")));
  run_to_end(*updater);
  EXPECT_TRUE(said("Sounds updated successfully.\n"));
  EXPECT_EQ(read_file(app_ / "sounds" / "Misc" / "new.ogg"), "new");
  EXPECT_EQ(markers_ + restarts_, 0);
  EXPECT_TRUE(scripts_.empty());
}

TEST_F(client_updater, what_it_says_keeps_its_order_across_the_toolkits_roads) {
  // Work handed over from the interface thread waits for a timer there, the worker's joins the
  // event queue: "Starting update." must still come before what the worker says at once.
  ui_.use_toolkit_roads(true);
  auto updater = make();
  ASSERT_TRUE(updater->start_client_update("http://localhost/sounds"));
  updater->join();
  run_to_end(*updater);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Starting update.\n",
                         "Update process error: only secure (https) update addresses are "
                         "accepted.\n"}));

  spoken_.clear();
  serve_zip("sounds.zip", {{"sounds/x.ogg", "x"}});
  ASSERT_TRUE(updater->start_client_update(server_.url("files/sounds")));
  run_to_end(*updater);
  const auto all = texts();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], "Starting update.\n");
  EXPECT_EQ(all[1], "Update: downloading.\n");
  EXPECT_EQ(all.back(), "Sounds updated successfully.\n");
}

// The steady clock, so that pauses really pass; the fake event loop is turned while waiting.
class client_updater_stopping : public client_updater {
 protected:
  bool turn_until_said(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      ui_.run_all_posted();
      clock_.advance(0.3);
      ui_.advance_ms(300);
      if (said(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // How long the destructor took.
  double destroy(std::unique_ptr<ClientUpdater>& updater) {
    const auto start = std::chrono::steady_clock::now();
    updater.reset();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(client_updater_stopping, in_a_retry_pause_ends_at_once_and_says_nothing_more) {
  policy_.public_keys.clear();
  auto updater = make("other_Linux_x86_64", &steady_clock_source());
  ASSERT_TRUE(updater->start_client_update(server_.url("flaky/9/sounds.zip")));
  ASSERT_TRUE(turn_until_said("Download failed (attempt 1 of 3). Retrying.\n"));
  // Well inside the 1.5-second pause.
  EXPECT_LT(destroy(updater), 1.0);
  ui_.run_all_posted();
  EXPECT_FALSE(said("Update process error: HTTP 503 Service Unavailable.\n"));
  EXPECT_EQ(server_.requests(), "/flaky/9/sounds.zip\n");
}

TEST_F(client_updater_stopping, in_a_slow_download_ends_within_two_seconds) {
  policy_.public_keys.clear();
  put_file(server_.root() / "sounds_slow.zip", noise(4 * MIB));
  auto updater = make("other_Linux_x86_64", &steady_clock_source());
  ASSERT_TRUE(updater->start_client_update(server_.url("slow/sounds_slow.zip")));
  ASSERT_TRUE(turn_until_said("Download size 4 megabytes.\n"));
  EXPECT_LT(destroy(updater), 2.0);
  EXPECT_FALSE(fs::exists(app_ / "sounds"));
}

}  // namespace
}  // namespace quorinth::testing
