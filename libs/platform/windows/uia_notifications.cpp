#include "platform/windows/uia_notifications.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <uiautomationcore.h>
// clang-format on

#include <atomic>

// The documented signatures: mingw-w64's uiautomationcoreapi.h does not compile as C++ (a
// parameter named "new") and lacks the first.
extern "C" BOOL WINAPI UiaClientsAreListening();
extern "C" HRESULT WINAPI UiaHostProviderFromHwnd(HWND window,
                                                  IRawElementProviderSimple** provider);

namespace quorinth::platform::windows {
namespace {

// The documented values of NotificationKind and NotificationProcessing.
constexpr int NOTIFICATION_KIND_OTHER = 4;
constexpr int NOTIFICATION_PROCESSING_ALL = 2;
constexpr int NOTIFICATION_PROCESSING_MOST_RECENT = 3;
constexpr HRESULT UIA_ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);

// One activity for everything the client says, so that "most recent" drops our own earlier
// notifications and nothing of anyone else's.
constexpr const wchar_t* ACTIVITY_ID = L"Quorinth.speech";

using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple* provider, int kind,
                                           int processing, BSTR display_text, BSTR activity_id);

std::atomic<HWND> g_window{nullptr};

RaiseNotification raise_function() {
  // Imported by the program, so already loaded; the system's own copy either way.
  static const RaiseNotification found = [] {
    HMODULE module = GetModuleHandleW(L"UIAutomationCore.dll");
    if (module == nullptr) {
      module = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (module == nullptr) return RaiseNotification{};
    return reinterpret_cast<RaiseNotification>(
        reinterpret_cast<void*>(GetProcAddress(module, "UiaRaiseNotificationEvent")));
  }();
  return found;
}

bool own_window(HWND window) {
  if (window == nullptr || !IsWindow(window)) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

HWND target_window() {
  const HWND given = g_window.load();
  if (own_window(given)) return given;
  const HWND foreground = GetForegroundWindow();
  return own_window(foreground) ? foreground : nullptr;
}

// The host provider is made, used and released on the calling thread.
HRESULT raise(const std::wstring& text, bool interrupt) {
  const RaiseNotification raise_notification = raise_function();
  if (raise_notification == nullptr) return E_NOTIMPL;
  const HWND window = target_window();
  if (window == nullptr) return UIA_ELEMENT_NOT_AVAILABLE;
  IRawElementProviderSimple* provider = nullptr;
  HRESULT hr = UiaHostProviderFromHwnd(window, &provider);
  if (FAILED(hr)) return hr;
  if (provider == nullptr) return E_FAIL;
  BSTR display = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  BSTR activity = SysAllocString(ACTIVITY_ID);
  hr = raise_notification(
      provider, NOTIFICATION_KIND_OTHER,
      interrupt ? NOTIFICATION_PROCESSING_MOST_RECENT : NOTIFICATION_PROCESSING_ALL, display,
      activity);
  SysFreeString(display);
  SysFreeString(activity);
  provider->Release();
  return hr;
}

}  // namespace

void set_notification_window(void* window) { g_window.store(static_cast<HWND>(window)); }

UiaOperations system_uia_operations() {
  UiaOperations operations;
  operations.screen_reader_running = [] {
    BOOL running = FALSE;
    return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0) && running;
  };
  operations.clients_listening = [] { return UiaClientsAreListening() != FALSE; };
  operations.can_notify = [] { return raise_function() != nullptr && target_window() != nullptr; };
  operations.notify = [](const std::wstring& text, bool interrupt) {
    return static_cast<long>(raise(text, interrupt));
  };
  return operations;
}

}  // namespace quorinth::platform::windows
