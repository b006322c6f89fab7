// The system's side of the UI Automation notifications, as the client calls it. Wine's
// UIAutomationCore.dll has no notifications, so this program runs beside a stand-in of that
// library (Wine is told to load it instead): everything up to the library's entry points is
// the client's real code, and the stand-in records what reached them.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/app/utf8_path.h"
#include "error_log_capture.h"
#include "platform/windows/screen_reader_bridge.h"
#include "platform/windows/uia_notifications.h"
#include "temp_dir.h"

namespace quorinth::platform::windows {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class system_notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", dir_.path().wstring().c_str());
    // A window of this process, without a display: the output pane's stand-in.
    window_ = CreateWindowExW(0, L"STATIC", L"Output", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    set_notification_window(window_);
  }
  void TearDown() override {
    set_notification_window(nullptr);
    if (window_ != nullptr) DestroyWindow(window_);
    SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", nullptr);
  }

  Lines calls() {
    Lines lines;
    const auto path = dir_ / "calls.txt";
    if (!fs::exists(path)) return lines;
    std::istringstream text(testing::read_file(path));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    fs::remove(path);
    return lines;
  }

  static bool set_reader_flag(bool on) {
    return SystemParametersInfoW(SPI_SETSCREENREADER, on ? TRUE : FALSE, nullptr, 0) != FALSE;
  }

  testing::TempDir dir_;
  quorinth::testing::ErrorLogCapture errors_;
  HWND window_ = nullptr;
};

TEST_F(system_notifications, are_raised_on_the_output_window_with_the_documented_values) {
  const UiaOperations system = system_uia_operations();
  ASSERT_TRUE(system.can_notify());
  EXPECT_EQ(system.notify(L"hello", true), S_OK);
  EXPECT_EQ(system.notify(L"queued", false), S_OK);
  // Kind "other" (4); processing "most recent" (3) to interrupt, "all" (2) to queue. Each
  // host element is released once raised.
  EXPECT_EQ(calls(),
            (Lines{"host|Static|Output", "raise|Static|Output|4|3|hello|Quorinth.speech",
                   "released|Static|Output", "host|Static|Output",
                   "raise|Static|Output|4|2|queued|Quorinth.speech", "released|Static|Output"}));

  EXPECT_FALSE(system.clients_listening());
  testing::write_file(dir_ / "uia_listening", "");
  EXPECT_TRUE(system.clients_listening());

  // Without the output window, and with no window of ours in front, there is nothing to raise
  // them on.
  DestroyWindow(window_);
  window_ = nullptr;
  if (GetForegroundWindow() == nullptr) {
    EXPECT_FALSE(system.can_notify());
    EXPECT_EQ(static_cast<unsigned long>(system.notify(L"nowhere", false)), 0x80040201ul);
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(system_notifications, carry_the_bridge_when_the_system_says_a_reader_runs) {
  const UiaOperations system = system_uia_operations();
  if (!set_reader_flag(true) || !system.screen_reader_running()) {
    set_reader_flag(false);
    GTEST_SKIP() << "this system keeps no screen reader flag";
  }
  {
    ScreenReaderBridge reader;  // everything the system's own, no reader library anywhere
    EXPECT_EQ(reader.backend(), "uia");
    EXPECT_TRUE(reader.speak("caf\xC3\xA9 \xF0\x9F\x8E\xB2", false));
    EXPECT_TRUE(reader.stop_speech());
  }
  set_reader_flag(false);
  EXPECT_FALSE(system.screen_reader_running());
  EXPECT_EQ(calls(), (Lines{"host|Static|Output",
                            "raise|Static|Output|4|2|caf\xC3\xA9 \xF0\x9F\x8E\xB2|Quorinth.speech",
                            "released|Static|Output", "host|Static|Output",
                            "raise|Static|Output|4|3||Quorinth.speech", "released|Static|Output"}));
}

}  // namespace
}  // namespace quorinth::platform::windows
