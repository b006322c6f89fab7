// Stands in for the system's UIAutomationCore.dll, whose copy in Wine has no notifications:
// put beside a program that Wine loads it for, it records each host element asked for and
// each notification raised on it, with the class and the first words of the window it belongs
// to, in "calls.txt" of QUORINTH_FAKE_READER_DIR. "uia_listening" is the switch for listening
// clients.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <atomic>
#include <string>

#include "fake_record.h"

namespace {

// "Static|Output": enough to tell the output pane (its text) from any other window.
std::wstring describe(HWND window) {
  wchar_t kind[64] = {};
  GetClassNameW(window, kind, 64);
  wchar_t text[25] = {};
  GetWindowTextW(window, text, 25);
  std::wstring words = text;
  for (wchar_t& c : words) {
    if (c == L'\r' || c == L'\n' || c == L'|') c = L' ';
  }
  return std::wstring(kind) + L"|" + words;
}

// All a caller may do with the element it is given is hand it back and release it.
class HostElement final : public IUnknown {
 public:
  explicit HostElement(HWND window) : window_(window) {}
  HWND window() const { return window_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) {
      fake_reader::record(L"released|" + describe(window_));
      delete this;
    }
    return static_cast<ULONG>(left);
  }

 private:
  HWND window_;
  std::atomic<long> refs_{1};
};

std::wstring text_of(BSTR text) {
  return text ? std::wstring(text, SysStringLen(text)) : L"(null)";
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL __stdcall UiaClientsAreListening() {
  return fake_reader::flag(L"uia_listening") ? TRUE : FALSE;
}

__declspec(dllexport) HRESULT __stdcall UiaHostProviderFromHwnd(HWND window, IUnknown** element) {
  if (element == nullptr) return E_INVALIDARG;
  *element = nullptr;
  if (!IsWindow(window)) return E_INVALIDARG;
  *element = new HostElement(window);
  fake_reader::record(L"host|" + describe(window));
  return S_OK;
}

__declspec(dllexport) HRESULT
    __stdcall UiaRaiseNotificationEvent(IUnknown* element, int kind, int processing, BSTR display,
                                        BSTR activity) {
  if (element == nullptr) return E_INVALIDARG;
  const HWND window = static_cast<HostElement*>(element)->window();
  fake_reader::record(L"raise|" + describe(window) + L"|" + std::to_wstring(kind) + L"|" +
                      std::to_wstring(processing) + L"|" + text_of(display) + L"|" +
                      text_of(activity));
  return S_OK;
}
}
