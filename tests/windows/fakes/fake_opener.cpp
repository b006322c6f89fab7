// Stands in for the program the shell opens a document with (Notepad for ".txt", the browser
// for ".html"): the tests register it as the open action of those types, and it appends each
// argument it was given as one line to "opened.txt" in QUORINTH_FAKE_READER_DIR.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "fake_record.h"

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 1;
  for (int i = 1; i < count; ++i) fake_reader::record(arguments[i], L"opened.txt");
  LocalFree(arguments);
  return 0;
}
