// Logs, and the page of log search results, open through the shell's open action: the program
// registered for the file's type gets the whole path, whatever the session is named.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/utf8_path.h"
#include "core/logs/log_search.h"
#include "core/storage/docs.h"
#include "temp_dir.h"
#include "test_program.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

// The fake opener becomes the open action of a file type, as Notepad and the browser are.
void open_type_with_fake(const std::wstring& extension, const std::wstring& type) {
  testing::set_class_value(extension, type);
  testing::set_class_value(
      type + L"\\shell\\open\\command",
      L"\"" + (testing::fakes_folder() / "fake_opener.exe").wstring() + L"\" \"%1\"");
}

class shell_open : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    open_type_with_fake(L".txt", L"QuorinthTest.Text");
    open_type_with_fake(L".html", L"QuorinthTest.Page");
  }

  void SetUp() override {
    install_process_facts({app_.path() / "Quorinth.exe", "Windows", "AMD64"});
    SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", record_.path().wstring().c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"QUORINTH_FAKE_READER_DIR", nullptr); }

  // The arguments the opener received, once it has run.
  std::vector<std::string> opened() {
    const fs::path file = record_.path() / "opened.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) Sleep(20);
    std::vector<std::string> lines;
    std::istringstream text(testing::read_file(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  testing::TempDir app_;
  testing::TempDir record_;
};

TEST_F(shell_open, opens_a_log_day_of_a_session_named_in_any_script) {
  const std::string session = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB2";
  const fs::path day = log_file_path(app_dir(), session, 2024, 3, 7);
  fs::create_directories(day.parent_path());
  testing::write_file(day, "a line\r\n");
  ASSERT_EQ(get_platform_kind(), "windows");
  ASSERT_TRUE(open_in_default_app(day));
  EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(day)});
}

TEST_F(shell_open, shows_the_log_search_page_through_the_browsers_open_action) {
  const fs::path page = app_dir() / "log_matches.html";
  testing::write_file(page, "<!DOCTYPE html>");
  ASSERT_TRUE(open_in_browser(page));
  EXPECT_EQ(opened(), std::vector<std::string>{path_to_utf8(page)});
}

}  // namespace
}  // namespace quorinth
