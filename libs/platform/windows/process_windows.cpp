// Starting programs on Windows. A command line is one string there, so every argument is quoted
// by the rules the C runtime uses to split it again: arguments with blanks or quotes arrive as
// given. A lone argument that is not a program (a file, a folder, a page) is opened with the
// shell's open action, as a double-click would.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <thread>
#include <optional>

#include "core/app/process.h"
#include "platform/windows/win_text.h"

namespace quorinth {
namespace {

using platform::windows::narrow;
using platform::windows::widen;

std::wstring quote_argument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    // Held back until the next character is known, because a run of backslashes is written
    // differently before a quote, before other text and at the end.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: doubled there, plus one for the quote itself.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& argument : argv) {
    // Testing the line for emptiness is enough to find the first argument, since even an empty
    // argument is quoted to two characters.
    if (!line.empty()) line += L' ';
    line += quote_argument(widen(argument));
  }
  return line;
}

bool is_program(const std::string& name) {
  std::wstring extension = std::filesystem::path(widen(name)).extension().wstring();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return extension == L".exe" || extension == L".com";
}

// The process handle belongs to whoever receives this and must be closed by them.
struct Started {
  HANDLE process = nullptr;
  DWORD id = 0;
};

// Looked up as CreateProcess does without an application name: the program's folder, the
// system folders, then PATH.
std::optional<Started> start(const std::vector<std::string>& argv, HANDLE out, HANDLE err,
                             DWORD flags = 0) {
  if (argv.empty()) return std::nullopt;
  // Kept in a local, writable string because CreateProcessW may modify the buffer it is given.
  std::wstring line = command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (out != nullptr || err != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
  }
  PROCESS_INFORMATION info{};
  // Handles are inherited only when output is redirected; a plain launch passes none on.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, out != nullptr || err != nullptr,
                      flags, nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  // Nothing here uses the child's main thread, and closing its handle does not affect the running
  // child.
  CloseHandle(info.hThread);
  return Started{info.hProcess, info.dwProcessId};
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool open() {
    // Both ends start out inheritable, and the reading end then loses that flag.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    // Only the child's end is inherited.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  void close_write() {
    if (write) CloseHandle(write);
    // Cleared so that the destructor does not close the handle a second time after an early
    // close_write().
    write = nullptr;
  }
  ~Pipe() {
    close_write();
    if (read) CloseHandle(read);
  }
};

// The thread writes into the caller's string by reference, so the caller must join it before
// reading the string or letting it go. It ends when the last writing end of the pipe is closed.
std::thread drain(HANDLE from, std::string& into) {
  return std::thread([from, &into] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
  });
}

}  // namespace

bool launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  if (argv.size() == 1 && !is_program(argv[0])) {
    const std::wstring target = widen(argv[0]);
    const auto answer = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; smaller ones are error codes.
    return answer > 32;
  }
  const auto started = start(argv, nullptr, nullptr);
  if (!started) return false;
  CloseHandle(started->process);
  return true;
}

std::optional<CommandResult> run_capture(const std::vector<std::string>& argv) {
  Pipe out;
  if (!out.open()) return std::nullopt;
  const auto started = start(argv, out.write, nullptr, CREATE_NO_WINDOW);
  // Our copy of the writing end has to go once the child holds its own, or the reader would never
  // see the end of the output and join() would hang.
  out.close_write();
  if (!started) return std::nullopt;
  CommandResult result;
  // Reading starts before the wait: a child that fills the pipe blocks until someone empties it,
  // and would never exit.
  std::thread reader = drain(out.read, result.output);
  WaitForSingleObject(started->process, INFINITE);
  reader.join();
  DWORD code = 0;
  if (GetExitCodeProcess(started->process, &code)) result.exit_status = static_cast<int>(code);
  CloseHandle(started->process);
  return result;
}

TimedCommandResult run_capture_timed(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) {
  TimedCommandResult result;
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) {
    result.error = "cannot make pipes";
    return result;
  }
  const auto started = start(argv, out.write, err.write, CREATE_NO_WINDOW);
  out.close_write();
  err.close_write();
  if (!started) {
    result.error = "cannot start " + (argv.empty() ? std::string() : argv[0]) + ": " +
                   platform::windows::describe_error(GetLastError());
    return result;
  }
  // Each pipe has its own reader, so a child that fills one while the other is still open cannot
  // stall.
  std::thread out_reader = drain(out.read, result.output);
  std::thread err_reader = drain(err.read, result.error_output);
  const DWORD waited = WaitForSingleObject(started->process, static_cast<DWORD>(timeout.count()));
  if (waited == WAIT_OBJECT_0) {
    result.status = TimedCommandResult::Status::finished;
    DWORD code = 0;
    if (GetExitCodeProcess(started->process, &code)) result.exit_status = static_cast<int>(code);
  } else {
    TerminateProcess(started->process, 1);
    // Termination is only requested by the call above, so the exit gets up to one second to
    // complete.
    WaitForSingleObject(started->process, 1000);
    result.status = TimedCommandResult::Status::timed_out;
    result.error = argv[0] + " did not finish in time";
  }
  out_reader.join();
  err_reader.join();
  CloseHandle(started->process);
  return result;
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
  const auto started = ::quorinth::start(argv, nullptr, nullptr);
  if (!started) return nullptr;
  // Only the id is kept; ended() opens a new handle from it for each check.
  CloseHandle(started->process);
  return std::unique_ptr<ChildProcess>(new ChildProcess(static_cast<long>(started->id)));
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::ended() {
  // Once true the answer is final, and the id is not looked up again.
  if (ended_) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id_));
  if (process == nullptr) {
    ended_ = true;  // gone, and its id no longer ours to ask about
    return true;
  }
  // A zero timeout makes this a poll: the handle is signalled only after the process has exited.
  ended_ = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended_;
}

}  // namespace quorinth
