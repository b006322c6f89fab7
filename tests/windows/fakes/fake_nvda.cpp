// Stands in for NVDA's controller client: running unless the flag "nvda_stopped" is set. With
// "nvda_slow" set, speakText takes 1.5 s after recording the text, as a busy reader may.
#include "fake_record.h"

extern "C" {

__declspec(dllexport) unsigned long __stdcall nvdaController_testIfRunning() {
  return fake_reader::flag(L"nvda_stopped") ? 1717 : 0;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
  fake_reader::record(std::wstring(L"nvda|speakText|") + (text ? text : L""));
  if (fake_reader::flag(L"nvda_slow")) Sleep(1500);
  return 0;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_cancelSpeech() {
  fake_reader::record(L"nvda|cancelSpeech");
  return 0;
}
}
