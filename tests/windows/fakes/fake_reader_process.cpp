// A program that only waits to be ended: the tests copy it under a screen reader's process
// name, so the process snapshot finds that reader running.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
