// Stands in for the ZDSR API library: speaking unless the flag "zdsr_stopped" is set, when it
// reports the state 2 (not running).
#include "fake_record.h"

extern "C" {

__declspec(dllexport) int __stdcall InitTTS(int type, const wchar_t* channel) {
  fake_reader::record(L"zdsr|InitTTS|" + std::to_wstring(type) + L"|" + (channel ? channel : L""));
  return 0;
}

__declspec(dllexport) int __stdcall GetSpeakState() {
  return fake_reader::flag(L"zdsr_stopped") ? 2 : 3;
}

__declspec(dllexport) int __stdcall Speak(const wchar_t* text, int interrupt) {
  fake_reader::record(std::wstring(L"zdsr|Speak|") + (text ? text : L"") + L"|" +
                      std::to_wstring(interrupt));
  return 0;
}

__declspec(dllexport) int __stdcall StopSpeak() {
  fake_reader::record(L"zdsr|StopSpeak");
  return 0;
}
}
