#include "platform/windows/screen_reader_bridge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apartment_thread.h"
#include "core/app/utf8_path.h"
#include "error_log_capture.h"
#include "fakes/fake_reader_com.h"
#include "temp_dir.h"
#include "test_program.h"

namespace quorinth::platform::windows {
namespace {

namespace fs = std::filesystem;

using quorinth::testing::fakes_folder;
using quorinth::testing::set_class_value;

// Real servers are often registered "Apartment": an object made on a multi-threaded thread
// then lives in a single-threaded apartment of its own, reached through a proxy.
void register_class(const wchar_t* progid, const wchar_t* clsid,
                    const wchar_t* threading_model = L"Both") {
  const std::wstring server = L"CLSID\\" + std::wstring(clsid) + L"\\InprocServer32";
  set_class_value(server, (fakes_folder() / "fake_reader_com.dll").wstring());
  set_class_value(server, threading_model, L"ThreadingModel");
  set_class_value(std::wstring(progid) + L"\\CLSID", clsid);
}

// Stands in for UI Automation and the system's screen reader flag: each switch as the test
// sets it, and every notification that would be raised recorded.
class StandInUia {
 public:
  std::atomic<bool> reader_flag{false};
  std::atomic<bool> listening{false};
  std::atomic<bool> window{true};
  std::atomic<long> answer{S_OK};

  struct Raised {
    std::string text;
    bool most_recent;
    bool operator==(const Raised&) const = default;
  };

  std::vector<Raised> raised() {
    std::lock_guard lock(mutex_);
    return std::exchange(raised_, {});
  }

  UiaOperations operations() {
    UiaOperations ops;
    ops.screen_reader_running = [this] { return reader_flag.load(); };
    ops.clients_listening = [this] { return listening.load(); };
    ops.can_notify = [this] { return window.load(); };
    ops.notify = [this](const std::wstring& text, bool interrupt) {
      std::lock_guard lock(mutex_);
      raised_.push_back({path_to_utf8(fs::path(text)), interrupt});
      return answer.load();
    };
    return ops;
  }

 private:
  std::mutex mutex_;
  std::vector<Raised> raised_;
};

std::ostream& operator<<(std::ostream& out, const StandInUia::Raised& raised) {
  return out << "{\"" << raised.text << "\", " << (raised.most_recent ? "most recent" : "all")
             << "}";
}

class bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only the last of the three JAWS ProgIDs is known, as on a machine with an older JAWS.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"FreedomSci.JawsApi");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"JawsApi");
    register_class(L"jfwapi", fake_reader::CLSID_FAKE_JAWS_TEXT);
    register_class(L"GWSpeak.Speak", fake_reader::CLSID_FAKE_WINDOW_EYES_TEXT);
    register_class(L"SAPI.SPVoice", fake_reader::CLSID_FAKE_SAPI_TEXT);
  }

  void SetUp() override {
    SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", dir_.path().wstring().c_str());
  }

  void TearDown() override {
    for (const HANDLE process : processes_) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
    SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", nullptr);
  }

  void on(const std::string& flag) { testing::write_file(dir_ / flag, ""); }
  void off(const std::string& flag) { fs::remove(dir_ / flag); }

  // Whether the reader has received `line`, without taking the calls away.
  bool received(const std::string& line) {
    const auto path = dir_ / "calls.txt";
    return fs::exists(path) && testing::read_file(path).find(line + "\n") != std::string::npos;
  }

  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(dir_ / "calls.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    fs::remove(dir_ / "calls.txt");
    return lines;
  }

  // A running program under the reader's process name.
  HANDLE start_process(const std::wstring& name) {
    const fs::path copy = dir_.path() / name;
    fs::copy_file(fakes_folder() / "fake_reader_process.exe", copy,
                  fs::copy_options::overwrite_existing);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + copy.wstring() + L"\"";
    EXPECT_TRUE(CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.hProcess;
  }

  void end_process(HANDLE process) {
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
  }

  // A library stays loaded for the run, and a later load by its bare name would find it: each
  // test gets its own copy under a name no search asks for.
  fs::path own_copy(const std::string& library) {
    const fs::path copy = dir_.path() / ("test-" + library);
    fs::copy_file(fakes_folder() / library, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  // No reader flag, no client listening: the notifications stay out of a test's way unless it
  // turns them on.
  ScreenReaderBridge::Options options() {
    ScreenReaderBridge::Options options;
    options.uia = uia_.operations();
    return options;
  }

  ScreenReaderBridge::Options with_nvda() {
    ScreenReaderBridge::Options options = this->options();
    options.nvda_dll_path = own_copy("nvdaControllerClient64.dll");
    return options;
  }

  ScreenReaderBridge::Options with_zdsr_and_nvda() {
    auto options = with_nvda();
    options.zdsr_dll_path = own_copy("ZDSRAPI_x64.dll");
    return options;
  }

  StandInUia uia_;
  quorinth::testing::ErrorLogCapture errors_;
  quorinth::testing::TempDir dir_;
  std::vector<HANDLE> processes_;
};

using Lines = std::vector<std::string>;

TEST_F(bridge, nvda_cancels_before_an_interrupting_text_and_only_speaks_a_queued_one) {
  start_process(L"nvda.exe");
  ScreenReaderBridge reader(with_nvda());
  EXPECT_EQ(reader.backend(), "nvda");
  calls();

  EXPECT_TRUE(reader.speak("hello", true));
  EXPECT_TRUE(reader.speak("world", false));
  EXPECT_EQ(calls(), (Lines{"nvda|cancelSpeech", "nvda|speakText|hello", "nvda|speakText|world"}));
  EXPECT_TRUE(reader.stop_speech());
  EXPECT_EQ(calls(), (Lines{"nvda|cancelSpeech"}));
  // No ZDSR library anywhere: its search names each place it tried.
  EXPECT_EQ(errors_.count("ScreenReaderBridge._load_zdsr(ZDSRAPI_x64.dll): "), 1u);
  EXPECT_EQ(errors_.count("ScreenReaderBridge._load_zdsr(ZDSRAPI.dll): "), 1u);
}

TEST_F(bridge, zdsr_goes_first_is_initialised_once_and_gives_way_when_it_stops) {
  start_process(L"nvda.exe");
  ScreenReaderBridge reader(with_zdsr_and_nvda());
  EXPECT_EQ(reader.backend(), "zdsr");
  EXPECT_TRUE(reader.speak("one", true));
  EXPECT_TRUE(reader.speak("two", false));
  EXPECT_EQ(calls(), (Lines{"zdsr|InitTTS|0|", "zdsr|Speak|one|1", "zdsr|Speak|two|0"}));

  on("zdsr_stopped");
  EXPECT_TRUE(reader.speak("three", false));
  EXPECT_EQ(reader.backend(), "nvda");
  EXPECT_EQ(calls(), (Lines{"nvda|speakText|three"}));
}

TEST_F(bridge, without_a_reader_speech_fails_quietly_until_one_appears) {
  ScreenReaderBridge reader(options());
  EXPECT_EQ(reader.backend(), std::nullopt);
  const std::string logged_at_start = errors_.text();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader.speak("nobody hears this", false));
  EXPECT_FALSE(reader.stop_speech());
  // Every search fails the same way; the log holds each failure once.
  EXPECT_EQ(errors_.text(), logged_at_start);
  EXPECT_EQ(errors_.count("_load_nvda(nvdaControllerClient64.dll)"), 1u);
  EXPECT_TRUE(calls().empty());

  on("window_eyes_on");
  EXPECT_FALSE(reader.speak(" \t ", true)) << "blank text is never sent";
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(reader.speak("found", true));
  EXPECT_EQ(reader.backend(), "window_eyes");
  EXPECT_EQ(calls(), (Lines{"window_eyes|Silence", "window_eyes|SpeakString|found"}));
}

TEST_F(bridge, a_running_jaws_is_reached_through_its_registered_automation_object) {
  start_process(L"jfw.exe");
  on("jaws_on");
  ScreenReaderBridge reader(options());
  EXPECT_EQ(reader.backend(), "jaws");
  EXPECT_TRUE(reader.speak("hello", true));
  EXPECT_TRUE(reader.speak("there", false));
  EXPECT_TRUE(reader.stop_speech());
  EXPECT_EQ(calls(), (Lines{"jaws|SayString|      hello|1", "jaws|SayString|      there|0",
                            "jaws|SayString||1"}));
  EXPECT_EQ(errors_.count("ScreenReaderBridge._create_jaws_dispatch: Skipping unregistered JAWS "
                          "COM ProgIDs: FreedomSci.JawsApi, JawsApi"),
            1u);

  // An object that stops answering is dropped; the next text binds a fresh one.
  on("jaws_broken");
  EXPECT_FALSE(reader.speak("lost", false));
  off("jaws_broken");
  EXPECT_TRUE(reader.speak("back", false));
  EXPECT_EQ(calls(), (Lines{"jaws|SayString|      back|0"}));
}

TEST_F(bridge, the_watcher_drops_a_reader_that_quits_and_the_next_text_goes_to_narrator) {
  const HANDLE nvda = start_process(L"nvda.exe");
  ScreenReaderBridge reader(with_nvda());
  ASSERT_EQ(reader.backend(), "nvda");

  end_process(nvda);
  on("nvda_stopped");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reader.backend() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(reader.backend(), std::nullopt);

  start_process(L"Narrator.exe");
  on("sapi_on");
  calls();
  EXPECT_TRUE(reader.speak("a<b", true));
  EXPECT_EQ(reader.backend(), "narrator");
  EXPECT_EQ(calls(), (Lines{"sapi|Speak||3", "sapi|Speak|a&lt;b|1"}));
}

using Raised = std::vector<StandInUia::Raised>;

// NVDA runs without its library beside the client, and Narrator too: the notifications reach
// NVDA, and the system voice does not talk over it.
TEST_F(bridge, a_reader_without_its_library_is_reached_through_notifications) {
  start_process(L"nvda.exe");
  start_process(L"Narrator.exe");
  on("sapi_on");
  uia_.reader_flag = true;
  ScreenReaderBridge reader(options());
  EXPECT_EQ(reader.backend(), "uia");

  EXPECT_TRUE(reader.speak("hello", true));
  EXPECT_TRUE(reader.speak("caf\xC3\xA9 \xF0\x9F\x8E\xB2", false));
  EXPECT_TRUE(reader.stop_speech());
  EXPECT_EQ(uia_.raised(),
            (Raised{{"hello", true}, {"caf\xC3\xA9 \xF0\x9F\x8E\xB2", false}, {"", true}}));
  EXPECT_TRUE(calls().empty()) << "no system voice beside NVDA";

  // A raise that fails sends the text on to the next back end; with NVDA still running there
  // is none, and the next text tries the notifications again.
  uia_.answer = E_FAIL;
  EXPECT_FALSE(reader.speak("lost", false));
  uia_.answer = S_OK;
  EXPECT_TRUE(reader.speak("back", false));
  EXPECT_EQ(uia_.raised(), (Raised{{"lost", false}, {"back", false}}));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(errors_.count("ScreenReaderBridge._speak_uia: 0x80004005"), 1u);

  // The reader quits and clears the flag: the watcher lets the notifications go.
  uia_.reader_flag = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (reader.backend() && std::chrono::steady_clock::now() < deadline) Sleep(20);
  EXPECT_EQ(reader.backend(), std::nullopt);
}

TEST_F(bridge, notifications_need_the_reader_flag_or_a_listening_client_and_a_window) {
  start_process(L"Narrator.exe");
  on("sapi_on");
  // A client listens without the flag: the notifications are taken while they succeed.
  uia_.listening = true;
  ScreenReaderBridge reader(options());
  EXPECT_EQ(reader.backend(), "uia");
  EXPECT_TRUE(reader.speak("one", false));
  EXPECT_EQ(uia_.raised(), (Raised{{"one", false}}));

  // Nobody listens and no flag: Narrator runs alone, so the system voice speaks.
  uia_.listening = false;
  EXPECT_EQ(reader.refresh(), "narrator");
  EXPECT_TRUE(reader.speak("two", false));
  EXPECT_EQ(calls(), (Lines{"sapi|Speak|two|1"}));

  // The flag, but no window to raise them on yet: the system voice again.
  uia_.reader_flag = true;
  uia_.window = false;
  EXPECT_EQ(reader.refresh(), "narrator");
  uia_.window = true;
  EXPECT_EQ(reader.refresh(), "uia");
  EXPECT_TRUE(uia_.raised().empty());
}

using testing::ApartmentThread;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The interface thread asks for silence while the reader is still busy with a text: it goes
// on at once, and the reader is silenced as soon as it has taken the text, so the text that was
// being handed over is cut off as well.
TEST_F(bridge, a_stop_during_a_slow_speak_does_not_wait_for_the_reader) {
  start_process(L"nvda.exe");
  ApartmentThread worker(ApartmentThread::Kind::multi_threaded);
  ApartmentThread ui(ApartmentThread::Kind::single_threaded);
  std::unique_ptr<ScreenReaderBridge> reader;
  worker.run([&] { reader = std::make_unique<ScreenReaderBridge>(with_nvda()); });
  ASSERT_EQ(reader->backend(), "nvda");
  calls();

  on("nvda_slow");
  auto speaking = worker.post([&] { return reader->speak("a long line", false); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!received("nvda|speakText|a long line") && std::chrono::steady_clock::now() < deadline) {
    Sleep(5);
  }
  const Milliseconds took = ui.run([&] {
    const auto started = std::chrono::steady_clock::now();
    reader->stop_speech();
    return Milliseconds(std::chrono::steady_clock::now() - started);
  });
  std::cout << "FIGURE stop on the interface thread during a 1.5 s speak: " << took.count() << " ms"
            << std::endl;
  EXPECT_LT(took.count(), 50.0);
  EXPECT_TRUE(speaking.get());
  off("nvda_slow");
  EXPECT_EQ(calls(), (Lines{"nvda|speakText|a long line", "nvda|cancelSpeech"}));

  // Idle, a stop is made at once.
  EXPECT_TRUE(ui.run([&] { return reader->stop_speech(); }));
  EXPECT_EQ(calls(), (Lines{"nvda|cancelSpeech"}));
  worker.run([&] { reader.reset(); });
}

class jaws_apartments : public bridge, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  void SetUp() override {
    bridge::SetUp();
    register_class(L"jfwapi", fake_reader::CLSID_FAKE_JAWS_TEXT, GetParam());
  }
  void TearDown() override {
    register_class(L"jfwapi", fake_reader::CLSID_FAKE_JAWS_TEXT);
    bridge::TearDown();
  }
};

// The JAWS object is bound on the speech worker; the interface thread's stop and the worker's
// next text each reach JAWS from their own apartment.
TEST_P(jaws_apartments, the_interface_thread_stops_jaws_bound_on_the_speech_worker) {
  start_process(L"jfw.exe");
  on("jaws_on");
  ApartmentThread worker(ApartmentThread::Kind::multi_threaded);
  ApartmentThread ui(ApartmentThread::Kind::single_threaded);
  std::unique_ptr<ScreenReaderBridge> reader;
  worker.run([&] { reader = std::make_unique<ScreenReaderBridge>(options()); });
  ASSERT_EQ(reader->backend(), "jaws");

  EXPECT_TRUE(worker.run([&] { return reader->speak("hello", false); }));
  EXPECT_TRUE(ui.run([&] { return reader->stop_speech(); }));
  EXPECT_TRUE(worker.run([&] { return reader->speak("again", true); }));
  EXPECT_TRUE(ui.run([&] { return reader->stop_speech(); }));
  EXPECT_EQ(calls(), (Lines{"jaws|SayString|      hello|0", "jaws|SayString||1",
                            "jaws|SayString|      again|1", "jaws|SayString||1"}));
  EXPECT_EQ(reader->backend(), "jaws");
  EXPECT_EQ(errors_.count("0x8001010E"), 0u) << errors_.text();
  EXPECT_EQ(errors_.count("_stop_jaws"), 0u) << errors_.text();
  worker.run([&] { reader.reset(); });
}

INSTANTIATE_TEST_SUITE_P(registered, jaws_apartments, ::testing::Values(L"Apartment", L"Both"),
                         [](const auto& info) { return fs::path(info.param).string(); });

}  // namespace
}  // namespace quorinth::platform::windows
