// The Linux speech back end against the real speech-dispatcher, started on demand in a private
// runtime folder with an output module that writes every utterance to a file instead of a
// sound card.

#include "platform/linux/speech_dispatcher_backend.h"

#include <gtest/gtest.h>
#include <libspeechd.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.h"
#include "temp_dir.h"

// libspeechd leaks the message it builds when a connection fails; that is the library's, not
// ours. Full stacks let the suppression see where the memory came from.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:spd_open2\n"; }

namespace quorinth::platform {
namespace {

namespace fs = std::filesystem;
using quorinth::testing::ManualClock;
using quorinth::testing::read_file;
using quorinth::testing::TempDir;
using quorinth::testing::write_file;

constexpr auto kDeadline = std::chrono::seconds(30);

// One environment variable set for the test's lifetime, then put back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// GLib, and with it libspeechd, reads the runtime folder once per process, so every test of
// this program shares one private folder; each test starts and stops its own service there.
class SpeechServiceFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime().string()));
    env_.emplace_back(
        std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_->path() / "config").string()));
    env_.emplace_back(
        std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (dir_->path() / "cache").string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("SPEECHD_ADDRESS", std::nullopt));
  }
  void TearDown() override {
    env_.clear();
    dir_.reset();
  }

  static fs::path root() { return instance->dir_->path(); }
  static fs::path runtime() { return root() / "runtime"; }

  static SpeechServiceFolders* instance;

 private:
  std::unique_ptr<TempDir> dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

SpeechServiceFolders* SpeechServiceFolders::instance = static_cast<SpeechServiceFolders*>(
    ::testing::AddGlobalTestEnvironment(new SpeechServiceFolders));

class speech_dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/speech-dispatcher")) GTEST_SKIP() << "speech-dispatcher missing";
    fs::remove(spoken_file());
    write_capture_config(0.0);
  }

  void TearDown() override {
    backend_.reset();
    stop_service();
  }

  static fs::path runtime() { return SpeechServiceFolders::runtime(); }
  static fs::path spoken_file() { return SpeechServiceFolders::root() / "spoken.txt"; }
  fs::path pid_file() const {
    return runtime() / "speech-dispatcher" / "pid" / "speech-dispatcher.pid";
  }

  // Each utterance is appended whole, ended by a record separator, however many lines it has.
  void write_capture_config(double seconds_per_utterance) {
    const fs::path config = SpeechServiceFolders::root() / "config" / "speech-dispatcher";
    fs::create_directories(config / "modules");
    write_file(config / "speechd.conf",
               "AddModule \"capture\" \"sd_generic\" \"capture.conf\"\n"
               "DefaultModule capture\n"
               "LanguageDefaultModule \"en\" \"capture\"\n"
               "AudioOutputMethod \"libao\"\n");
    const std::string pause =
        seconds_per_utterance > 0 ? "sleep " + std::to_string(seconds_per_utterance) + "; " : "";
    write_file(config / "modules" / "capture.conf", "GenericExecuteSynth \"" + pause +
                                                        "printf '%s\\\\036\\\\n' \\'$DATA\\' >> " +
                                                        spoken_file().string() + "\"\n" +
                                                        "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                                                        "AddVoice \"en\" \"MALE1\" \"en\"\n"
                                                        "GenericMaxChunkLength 1000000\n"
                                                        "GenericDelimiters \"\036\"\n");
  }

  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    if (!fs::exists(spoken_file())) return out;
    const std::string all = read_file(spoken_file());
    std::size_t start = 0;
    for (auto end = all.find("\x1e\n"); end != std::string::npos; end = all.find("\x1e\n", start)) {
      out.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    return out;
  }

  bool wait_for_spoken(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (spoken().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  bool wait_until_heard(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      const auto heard = spoken();
      if (std::find(heard.begin(), heard.end(), text) != heard.end()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::optional<pid_t> service_pid() const {
    if (!fs::exists(pid_file())) return std::nullopt;
    const int pid = std::atoi(read_file(pid_file()).c_str());
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
  }

  // Running, not merely a pid file or a zombie that nobody has reaped yet.
  static bool alive(pid_t pid) {
    if (kill(pid, 0) != 0) return false;
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    return status.find("State:\tZ") == std::string::npos;
  }

  bool service_running() const {
    const auto pid = service_pid();
    return pid && alive(*pid);
  }

  // The service outlives its clients; stop the one this test started, by its pid file. A busy
  // machine sometimes finds it deaf to TERM, and a client talking to it would then wait forever
  // for its answer, so it is killed outright after a few seconds.
  void stop_service() {
    const auto pid = service_pid();
    if (!pid) return;
    kill(*pid, SIGTERM);
    for (int signal_number : {SIGTERM, SIGKILL}) {
      if (signal_number == SIGKILL && alive(*pid)) kill(*pid, SIGKILL);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (alive(*pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  SpeechDispatcherBackend& backend() {
    backend_ = std::make_unique<SpeechDispatcherBackend>(clock_);
    return *backend_;
  }

  ManualClock clock_;
  std::unique_ptr<SpeechDispatcherBackend> backend_;
};

TEST_F(speech_dispatcher, utterances_arrive_whole_and_in_order) {
  auto& speech = backend();
  std::vector<std::string> said;
  for (int i = 1; i <= 20; ++i) said.push_back("line " + std::to_string(i));
  said.insert(said.end(), {"it's 50% \"done\" for $HOME", "caf\xc3\xa9 \xe2\x80\x94 ok",
                           "first of two lines\nsecond of two lines",
                           "One sentence. Another one; and a third!"});
  for (const auto& text : said) ASSERT_TRUE(speech.speak(text, false));
  ASSERT_TRUE(wait_for_spoken(said.size())) << spoken().size();
  EXPECT_EQ(spoken(), said);
}

TEST_F(speech_dispatcher, interrupting_or_stopping_drops_what_was_queued_before) {
  write_capture_config(0.3);
  auto& speech = backend();
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(speech.speak("queued " + std::to_string(i), false));
  ASSERT_TRUE(speech.speak("urgent", true));
  ASSERT_TRUE(wait_until_heard("urgent"));
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(speech.speak("again " + std::to_string(i), false));
  speech.stop();
  ASSERT_TRUE(speech.speak("last", false));
  ASSERT_TRUE(wait_until_heard("last"));

  // Whatever had not started when the cut came is gone; had it stayed queued it would have
  // been spoken before the text that followed the cut.
  const auto heard = spoken();
  for (int i = 2; i <= 10; ++i) {
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "queued " + std::to_string(i)), 0) << i;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "again " + std::to_string(i)), 0) << i;
  }
}

// Lines that the service would cut short if it had them all at once wait for their turn.
TEST_F(speech_dispatcher, slow_lines_are_each_spoken_whole_in_order) {
  write_capture_config(0.2);
  auto& speech = backend();
  std::vector<std::string> said;
  for (int i = 1; i <= 6; ++i) said.push_back("slow " + std::to_string(i));
  for (const auto& text : said) ASSERT_TRUE(speech.speak(text, false));
  ASSERT_TRUE(wait_for_spoken(said.size())) << spoken().size();
  EXPECT_EQ(spoken(), said);
}

// The screen reader, speaking as another client at its usual priority. From a process of its
// own, as a screen reader does: the library keeps state of its own shared by the connections of
// one process.
class Reader {
 public:
  bool say(const std::string& text) {
    const std::string command = "spd-say --priority message '" + text + "'";
    return std::system(command.c_str()) == 0;
  }
};

// The capture module writes a line once it has been said to the end, so a line cut short is
// never written; the order of what is written is the order of what was heard whole.
TEST_F(speech_dispatcher, the_screen_reader_cuts_in_and_the_cut_line_is_said_again_whole) {
  write_capture_config(0.4);
  auto& speech = backend();
  std::vector<std::string> room;
  for (int i = 1; i <= 5; ++i) room.push_back("room " + std::to_string(i));
  for (const auto& text : room) ASSERT_TRUE(speech.speak(text, false));
  // The reader speaks while "room 2" is being said.
  ASSERT_TRUE(wait_until_heard("room 1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  Reader reader;
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(reader.say("key echo"));
  ASSERT_TRUE(wait_until_heard("key echo"));
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(wait_until_heard("room 5"));

  // One utterance's own time plus a little: not behind the client's queue.
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  std::vector<std::string> expected = room;
  expected.insert(expected.begin() + 1, "key echo");
  EXPECT_EQ(spoken(), expected);
}

// The echo of each key would cut a line said again in the middle of the typing: it waits until
// no key has come for a moment (the test's clock stands still until told to move).
TEST_F(speech_dispatcher, while_the_player_types_a_cut_line_waits_for_the_keys_to_pause) {
  write_capture_config(0.4);
  auto& speech = backend();
  ASSERT_TRUE(speech.speak("typed over", false));
  ASSERT_TRUE(speech.speak("after it", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  speech.player_typed();

  Reader reader;
  ASSERT_TRUE(reader.say("k"));
  ASSERT_TRUE(wait_until_heard("k"));
  // Proving a silence needs a wait; the hold itself would last until the clock moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(spoken(), (std::vector<std::string>{"k"}));

  clock_.advance(YieldingSpeechQueue::QUIET_SECONDS);
  ASSERT_TRUE(wait_until_heard("after it"));
  EXPECT_EQ(spoken(), (std::vector<std::string>{"k", "typed over", "after it"}));
}

// Sending a line ends the typing: the answer the reader's echo of Enter cut follows the echo
// at once, and what was waiting before it is said too.
TEST_F(speech_dispatcher, a_sent_line_is_answered_right_after_the_echo_of_enter) {
  write_capture_config(0.4);
  auto& speech = backend();
  ASSERT_TRUE(speech.speak("before the command", false));
  speech.player_typed();
  speech.player_sent_line();
  ASSERT_TRUE(speech.speak("the answer", false));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));

  Reader reader;
  ASSERT_TRUE(reader.say("return"));
  // The clock stands still: only a hold that the sent line lifted could keep the rest back.
  ASSERT_TRUE(wait_until_heard("the answer"));
  EXPECT_EQ(spoken(), (std::vector<std::string>{"return", "before the command", "the answer"}));
}

TEST_F(speech_dispatcher,
       a_lost_service_leaves_the_client_silent_then_comes_back_after_two_seconds) {
  auto& speech = backend();
  ASSERT_TRUE(speech.speak("before", false));
  ASSERT_TRUE(wait_for_spoken(1));
  stop_service();

  // Writing to the dead socket must neither kill the client nor start a service right away.
  EXPECT_FALSE(speech.speak("lost", false));
  clock_.advance(1.9);
  EXPECT_FALSE(speech.speak("still lost", false));
  EXPECT_FALSE(service_running());

  clock_.advance(0.1);
  EXPECT_TRUE(speech.speak("back", false));
  ASSERT_TRUE(wait_for_spoken(2));
  EXPECT_EQ(spoken(), (std::vector<std::string>{"before", "back"}));
}

TEST_F(speech_dispatcher, a_service_that_cannot_be_reached_is_reported_in_one_line) {
  ScopedEnv elsewhere("SPEECHD_ADDRESS", "unix_socket:" + (runtime() / "nowhere.sock").string());
  try {
    SpeechDispatcherBackend speech(clock_);
    FAIL() << "connected to a missing socket";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("speech-dispatcher cannot be reached: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace quorinth::platform
