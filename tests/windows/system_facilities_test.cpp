// The Windows facilities against the real system (Wine here): the credential store, the
// desktop shortcut, the battery, the process finder and the network-change monitor.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "core/app/app_paths.h"
#include "core/app/process.h"
#include "core/commands/battery.h"
#include "core/commands/desktop_shortcut.h"
#include "core/commands/system_info.h"
#include "core/reconnect/network_change.h"
#include "platform/credential_store.h"
#include "platform/process_facts.h"
#include "platform/stack_trace.h"
#include "platform/windows/process_finder_windows.h"
#include "platform/windows/system_trust_windows.h"
#include "temp_dir.h"
#include "test_program.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

using testing::own_executable;

TEST(credential_manager, keeps_replaces_and_forgets_a_session_secret) {
  auto store = platform::make_credential_store();
  std::string error;
  const std::string session = "wine-test-session";
  ASSERT_TRUE(store->remove(session, error)) << error;
  EXPECT_EQ(store->get(session).status, CredentialLookup::Status::absent);

  ASSERT_TRUE(store->set(session, "connect wizard päss", error)) << error;
  ASSERT_TRUE(store->set(session, "connect wizard second", error)) << error;
  const auto found = store->get(session);
  EXPECT_EQ(found.status, CredentialLookup::Status::found);
  EXPECT_EQ(found.secret, "connect wizard second");

  ASSERT_TRUE(store->remove(session, error)) << error;
  EXPECT_EQ(store->get(session).status, CredentialLookup::Status::absent);
  EXPECT_TRUE(store->remove(session, error)) << "removing nothing succeeds";
}

TEST(desktop_shortcut, is_written_on_the_desktop_and_points_at_the_program) {
  testing::TempDir app;
  ShortcutRequest request{"Quorinth Wine", own_executable(), app.path(), {}};
  const std::string answer = create_desktop_shortcut("windows", request);
  const std::string prefix = "✅ Shortcut created: ";
  ASSERT_EQ(answer.rfind(prefix, 0), 0u) << answer;
  const fs::path link_path = fs::u8path(answer.substr(prefix.size()));
  EXPECT_EQ(link_path.filename(), "Quorinth Wine.lnk");

  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  ASSERT_TRUE(SUCCEEDED(file->Load(link_path.c_str(), STGM_READ)));
  wchar_t target[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  link->GetPath(target, MAX_PATH, nullptr, 0);
  link->GetWorkingDirectory(folder, MAX_PATH);
  EXPECT_TRUE(fs::equivalent(fs::path(target), own_executable()));
  EXPECT_TRUE(fs::equivalent(fs::path(folder), app.path()));
  file->Release();
  link->Release();
  CoUninitialize();
  fs::remove(link_path);
}

TEST(root_store, gives_the_systems_trusted_roots_as_der_certificates) {
  const auto roots = platform::windows::read_root_store();
  ASSERT_FALSE(roots.empty());
  for (const auto& der : roots) {
    ASSERT_GT(der.size(), 100u);
    EXPECT_EQ(der[0], 0x30) << "a DER certificate opens with a SEQUENCE";
  }
}

TEST(battery, the_system_reader_answers_with_a_battery_sentence) {
  const std::string sentence = get_battery_status("windows");
  const bool known = sentence == "No battery detected." || sentence.rfind("Battery ", 0) == 0;
  EXPECT_TRUE(known) << sentence;
}

TEST(process_facts, name_the_program_and_make_the_platform_kind_windows) {
  const auto facts = platform::read_process_facts();
  EXPECT_TRUE(fs::equivalent(facts.executable, own_executable()));
  EXPECT_EQ(facts.system_name, "Windows");
  EXPECT_FALSE(facts.machine.empty());
  install_process_facts(facts);
  EXPECT_EQ(get_platform_kind(), "windows");
  EXPECT_EQ(app_dir(), own_executable().parent_path());
}

TEST(stack_trace, names_the_program_in_its_frames) {
  const std::string trace = platform::capture_stack_trace();
  EXPECT_NE(trace.find(own_executable().filename().string() + "+0x"), std::string::npos) << trace;
}

TEST(processes, run_with_their_arguments_intact_and_their_output_captured) {
  const auto echoed = run_capture({"cmd.exe", "/c", "echo two words"});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->exit_status, 0);
  EXPECT_NE(echoed->output.find("two words"), std::string::npos) << echoed->output;

  const auto failed = run_capture_timed({"cmd.exe", "/c", "exit 3"}, std::chrono::seconds(20));
  EXPECT_EQ(failed.status, TimedCommandResult::Status::finished);
  EXPECT_EQ(failed.exit_status, 3);

  const auto slow = run_capture_timed(
      {(own_executable().parent_path() / "fakes" / "fake_reader_process.exe").string()},
      std::chrono::milliseconds(300));
  EXPECT_EQ(slow.status, TimedCommandResult::Status::timed_out);

  EXPECT_FALSE(run_capture({"no-such-program.exe"}));
  EXPECT_FALSE(launch_detached({"no-such-program.exe"}));
}

TEST(processes, a_lone_file_opens_with_the_shells_open_action) {
  testing::TempDir dir;
  const auto script = dir / "make marker.bat";
  testing::write_file(script, "@echo done> \"" + (dir / "marker.txt").string() + "\"\r\n");
  ASSERT_TRUE(launch_detached({script.string()}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(dir / "marker.txt") && std::chrono::steady_clock::now() < deadline) {
    Sleep(50);
  }
  EXPECT_TRUE(fs::exists(dir / "marker.txt"));
  Sleep(200);
}

TEST(system_info, reads_the_working_set_the_load_and_the_clock_speed) {
  auto info = make_system_info();
  const auto memory = info->memory();
  ASSERT_TRUE(memory);
  const auto text = memory_usage_text(*memory);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("Working set: ", 0), 0u) << *text;
  const auto cpu = get_cpu_info(*info);
  EXPECT_NE(cpu.load, "N/A");
  EXPECT_NE(cpu.clock_speed.find(" MHz"), std::string::npos) << cpu.clock_speed;
}

TEST(process_finder, finds_a_running_program_by_name_without_regard_to_case) {
  const std::wstring own = own_executable().filename().wstring();
  EXPECT_TRUE(platform::windows::process_exists(own));
  std::wstring upper = own;
  CharUpperW(upper.data());
  EXPECT_TRUE(platform::windows::process_exists(upper));
  EXPECT_FALSE(platform::windows::process_exists(L"no-such-program.exe"));
}

// Where the system never reports a change, a wait is a plain timed wait: it takes its time and
// no processor.
TEST(network_change, a_silent_system_falls_back_to_timed_waits_without_spinning) {
  auto monitor = make_network_change_monitor();
  const auto cpu_seconds = [] {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](FILETIME t) {
      return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
  };
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(monitor->wait_changed_or_timeout(std::chrono::milliseconds(250)));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("network change wait: %.3f s wall, %.4f s processor (%.2f %%)\n", wall, cpu,
              100.0 * cpu / wall);
  EXPECT_GE(wall, 0.9);
  // A loop around a call that fails at once would use a whole core.
  EXPECT_LT(cpu, 0.5 * wall);
  monitor->stop();
}

}  // namespace
}  // namespace quorinth
