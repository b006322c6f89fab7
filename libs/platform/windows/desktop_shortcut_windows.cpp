#include "core/commands/desktop_shortcut.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/windows/win_text.h"

namespace quorinth {
namespace {

using platform::windows::narrow;
using platform::windows::widen;

std::string hresult_text(HRESULT hr) {
  wchar_t* message = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = message ? narrow(message) : "error " + std::to_string(hr);
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

std::string create_windows_shortcut(std::string_view name, const ShortcutRequest& request) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool must_uninit = SUCCEEDED(init);
  struct Uninit {
    bool on;
    ~Uninit() {
      if (on) CoUninitialize();
    }
  } uninit{must_uninit};

  Released<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p));
  if (FAILED(hr)) return "Shortcut creation is not available: " + hresult_text(hr);

  PWSTR desktop_raw = nullptr;
  hr = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &desktop_raw);
  if (FAILED(hr)) {
    CoTaskMemFree(desktop_raw);
    return "Failed to create shortcut: " + hresult_text(hr);
  }
  const std::wstring desktop(desktop_raw);
  CoTaskMemFree(desktop_raw);
  const std::wstring path = desktop + L"\\" + widen(name) + L".lnk";

  const std::wstring target = request.executable.wstring();
  link.p->SetPath(target.c_str());
  link.p->SetWorkingDirectory(request.app_directory.wstring().c_str());
  link.p->SetIconLocation(target.c_str(), 0);

  Released<IPersistFile> file;
  hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
  if (SUCCEEDED(hr)) hr = file.p->Save(path.c_str(), TRUE);
  if (FAILED(hr)) return "Failed to create shortcut: " + hresult_text(hr);
  return "✅ Shortcut created: " + narrow(path);
}

}  // namespace quorinth
