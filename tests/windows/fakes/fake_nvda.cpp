// Stands in for NVDA's controller client: running unless the flag "nvda_stopped" is set.
#include "fake_record.h"

extern "C" {

__declspec(dllexport) unsigned long __stdcall nvdaController_testIfRunning() {
  return fake_reader::flag(L"nvda_stopped") ? 1717 : 0;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
  fake_reader::record(std::wstring(L"nvda|speakText|") + (text ? text : L""));
  return 0;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_cancelSpeech() {
  fake_reader::record(L"nvda|cancelSpeech");
  return 0;
}
}
