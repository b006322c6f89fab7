#include "core/net/client_command_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/app_paths.h"
#include "core/net/line_dispatch.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Paths = std::vector<fs::path>;

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  write_file(file, "RIFF");
}

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The sound player's side: records what starts and can hold the worker inside one sound.
class Player {
 public:
  void operator()(const fs::path& file) {
    std::unique_lock lock(mutex_);
    played_.push_back(file);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    if (file.filename() == "broken.ogg") throw std::runtime_error("cannot decode");
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return played_.size() >= count; });
  }
  Paths played() {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Paths played_;
  bool held_ = false;
};

// An application directory with a few sounds, and a file just outside it.
class sound_requests : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = fs::weakly_canonical(root_.path()) / "app";
    for (const char* name :
         {"laugh.ogg", "laugh2.ogg", "laughter.ogg", "giggle.ogg", "laugh.wav", "broken.ogg"}) {
      touch(app_ / "sounds" / "socials" / name);
    }
    touch(app_ / "sounds" / "Misc" / "Prompt.ogg");
    touch(app_ / "sounds" / "Misc" / "beep");
    touch(root_ / "outside" / "secret.ogg");
    fs::create_directory_symlink(root_ / "outside", app_ / "sounds" / "escape");
    fs::create_symlink(root_ / "outside" / "secret.ogg",
                       app_ / "sounds" / "socials" / "laugh9.ogg");
    testing::use_as_app_dir(app_);
  }

  fs::path social(const char* name) const { return app_ / "sounds" / "socials" / name; }

  client_parser make_parser(Player& player, client_parser::Options options = {}) {
    client_parser::Hooks hooks;
    hooks.play_sound = [&player](const fs::path& file) { player(file); };
    hooks.send_data = [this](const std::string& line) { sent_.push_back(line); };
    hooks.connection_host = [this] { return host_; };
    return client_parser(std::move(hooks), std::move(options));
  }

  TempDir root_;
  fs::path app_;
  std::vector<std::string> sent_;
  std::string host_ = "elsewhere.test";
};

TEST_F(sound_requests, resolve_to_the_variants_inside_the_application_directory_only) {
  const Paths laughs = {social("laugh.ogg"), social("laugh2.ogg"), social("laughter.ogg")};
  struct Row {
    std::string request;
    Paths expected;
    bool ignore_case = false;
  };
  const std::vector<Row> rows = {
      {"sounds/socials/laugh.ogg", laughs},
      {"sounds\\socials\\laugh.ogg", laughs},
      {"./sounds//socials/../socials/laugh.ogg", laughs},
      // Letter case counts only where nothing matches exactly.
      {"sounds/socials/LAUGH.OGG", laughs},
      {"sounds/socials/LAUGH.OGG", laughs, true},
      {"Sounds/Socials/laugh.ogg", laughs},
      {"SOUNDS/misc/PROMPT.ogg", {app_ / "sounds" / "Misc" / "Prompt.ogg"}},
      {"sounds/ESCAPE/secret.ogg", {}},
      {"sounds/misc/../../../outside/secret.ogg", {}},
      {"sounds/Misc/beep", {app_ / "sounds" / "Misc" / "beep"}},
      {"sounds/socials/missing.ogg", {}},
      {"sounds/nowhere/laugh.ogg", {}},
      {(app_ / "sounds" / "socials" / "laugh.ogg").string(), {}},
      {"../outside/secret.ogg", {}},
      {"sounds/../../outside/secret.ogg", {}},
      {"..\\outside\\secret.ogg", {}},
      {"sounds/escape/secret.ogg", {}},
      {"sounds/socials/", {}},
      {"", {}},
      {std::string("sounds/socials/laugh.ogg\0../../x", 32), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    EXPECT_EQ(sound_candidates(row.request, app_, row.ignore_case), row.expected);
  }
}

TEST_F(sound_requests, play_a_chosen_variant_and_nothing_for_a_refused_request) {
  Player player;
  std::size_t next = 0;
  std::vector<std::size_t> counts;
  client_parser::Options options;
  options.pick = [&](std::size_t count) {
    counts.push_back(count);
    return next++ % count;
  };
  options.names_ignore_case = false;
  {
    client_parser parser = make_parser(player, std::move(options));
    for (int i = 0; i < 3; ++i) {
      parser.process_client_command("#$#client | sound_path | sounds/socials/laugh.ogg");
    }
    parser.process_client_command("#$#client | sound_path | sounds/socials/missing.ogg");
    parser.process_client_command("#$#client | sound_path | ../outside/secret.ogg");
    parser.process_client_command("#$#client | sound_path |   sounds\\Misc\\Prompt.ogg  ");
    ASSERT_TRUE(player.wait_for_count(4));
  }
  EXPECT_EQ(player.played(), (Paths{social("laugh.ogg"), social("laugh2.ogg"),
                                    social("laughter.ogg"), app_ / "sounds/Misc/Prompt.ogg"}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 3, 3, 1}));
  EXPECT_FALSE(fs::exists(app_ / "errors.txt"));
}

TEST_F(sound_requests, a_burst_beyond_the_queue_drops_the_rest_with_one_record) {
  Player player;
  std::chrono::steady_clock::time_point now{};
  client_parser::Options options;
  options.now = [&now] { return now; };
  client_parser parser = make_parser(player, std::move(options));

  player.hold();
  parser.queue_sound(social("laugh.ogg"));
  ASSERT_TRUE(player.wait_for_count(1));  // the worker is now busy with it
  for (int i = 0; i < 300; ++i) parser.queue_sound(social("laugh2.ogg"));
  EXPECT_EQ(count_of(read_file(app_ / "errors.txt"), "Sound queue full; dropping sound:"), 1u);

  now += std::chrono::seconds(4);
  parser.queue_sound(social("laugh2.ogg"));
  EXPECT_EQ(count_of(read_file(app_ / "errors.txt"), "Sound queue full"), 1u);
  now += std::chrono::seconds(1);
  parser.queue_sound(social("laugh2.ogg"));
  EXPECT_EQ(count_of(read_file(app_ / "errors.txt"), "Sound queue full"), 2u);

  player.release();
  ASSERT_TRUE(player.wait_for_count(1 + SOUND_QUEUE_MAX));
  parser.queue_sound(social("laughter.ogg"));
  ASSERT_TRUE(player.wait_for_count(2 + SOUND_QUEUE_MAX));
  EXPECT_EQ(player.played().back(), social("laughter.ogg"));
  EXPECT_EQ(player.played().size(), 2 + SOUND_QUEUE_MAX);
}

TEST_F(sound_requests, a_sound_that_fails_to_play_is_recorded_and_the_next_one_plays) {
  Player player;
  client_parser parser = make_parser(player);
  parser.queue_sound(social("broken.ogg"));
  parser.queue_sound(social("laugh.ogg"));
  ASSERT_TRUE(player.wait_for_count(2));
  EXPECT_EQ(player.played().back(), social("laugh.ogg"));
  const std::string errors = read_file(app_ / "errors.txt");
  EXPECT_NE(
      errors.find("Playback worker error for " + social("broken.ogg").string() + ": cannot decode"),
      std::string::npos);
  EXPECT_NE(errors.find("client_parser._sound_worker_loop"), std::string::npos);
}

TEST_F(sound_requests, greetings_send_the_handshake_to_the_home_server_only) {
  write_file(app_ / "settings.json", R"({"home_server_host": "home.test"})");
  Player player;
  client_parser parser = make_parser(player);
  DispatchHooks hooks;
  hooks.process_client_command = [&parser](std::string_view t) {
    parser.process_client_command(t);
  };
  MessageDispatcher dispatcher(std::move(hooks));

  struct Row {
    std::string host;
    std::string line;
    std::vector<std::string> sent;
  };
  const std::string handshake = "#$#client | handshake | " + zarnik_version();
  for (const Row& row : std::vector<Row>{
           {"home.test", "*** Welcome back to Quorinth! ***\n", {handshake}},
           {"home.test", "*** redirecting... ***\n", {handshake}},
           {"elsewhere.test", "*** CONNECTED ***\n", {}},
           {"HOME.test", "*** connected ***\n", {}},
           {"home.test", "#$#perform_network_1\n", {"#$#client_network_lag"}},
           {"home.test", "#$#client | something else\n", {}},
       }) {
    SCOPED_TRACE(row.host + " " + row.line);
    sent_.clear();
    host_ = row.host;
    dispatcher.handle_message({row.line});
    EXPECT_EQ(sent_, row.sent);
  }
  EXPECT_EQ(handshake, "#$#client | handshake | " + std::string(QUORINTH_PROJECT_VERSION));
}

TEST_F(sound_requests, the_yes_or_no_prompt_plays_the_prompt_sound) {
  Player player;
  client_parser parser = make_parser(player);
  std::string shown;
  DispatchHooks hooks;
  hooks.process_client_command = [&parser](std::string_view t) {
    parser.process_client_command(t);
  };
  hooks.update_output = [&shown](std::string text) { shown += text; };
  MessageDispatcher dispatcher(std::move(hooks));
  dispatcher.handle_message({"[Enter \"yes\" or \"no\"]\n"});
  ASSERT_TRUE(player.wait_for_count(1));
  EXPECT_EQ(player.played(), (Paths{app_ / "sounds/Misc/Prompt.ogg"}));
  EXPECT_EQ(shown, "[Enter \"yes\" or \"no\"]\n");
}

}  // namespace
}  // namespace quorinth
