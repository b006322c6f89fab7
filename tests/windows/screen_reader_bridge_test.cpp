#include "platform/windows/screen_reader_bridge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "error_log_capture.h"
#include "fakes/fake_reader_com.h"
#include "temp_dir.h"

namespace quorinth::platform::windows {
namespace {

namespace fs = std::filesystem;

fs::path test_folder() {
  wchar_t buffer[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer).parent_path();
}

fs::path fakes() { return test_folder() / "fakes"; }

void set_default(const std::wstring& key, const std::wstring& value,
                 const wchar_t* name = nullptr) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(), bytes),
            ERROR_SUCCESS)
      << "cannot write HKCR\\" << fs::path(key).string();
}

void register_class(const wchar_t* progid, const wchar_t* clsid) {
  const std::wstring server = L"CLSID\\" + std::wstring(clsid) + L"\\InprocServer32";
  set_default(server, (fakes() / "fake_reader_com.dll").wstring());
  set_default(server, L"Both", L"ThreadingModel");
  set_default(std::wstring(progid) + L"\\CLSID", clsid);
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
    fs::copy_file(fakes() / "fake_reader_process.exe", copy, fs::copy_options::overwrite_existing);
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
    fs::copy_file(fakes() / library, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  ScreenReaderBridge::Options with_nvda() {
    ScreenReaderBridge::Options options;
    options.nvda_dll_path = own_copy("nvdaControllerClient64.dll");
    return options;
  }

  ScreenReaderBridge::Options with_zdsr_and_nvda() {
    auto options = with_nvda();
    options.zdsr_dll_path = own_copy("ZDSRAPI_x64.dll");
    return options;
  }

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
  ScreenReaderBridge reader;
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
  ScreenReaderBridge reader;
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

}  // namespace
}  // namespace quorinth::platform::windows
