// Reads a running program's window the way a screen reader does on Windows, through MSAA, and
// acts on it the way a player would.
//   window_probe.exe read <part of the window title>
//     One line per child window, "child|<class>|<role>|<name>|<text>", and for each named text
//     pane, "ancestor|<pane name>|<class>|<name>" for every window between it and the frame.
//     Names and texts are UTF-8 with line ends shown as "\n". A window whose accessible object
//     cannot be had (Wine 8 has none for plain edit controls) shows role -1; one whose role
//     cannot be read, 0.
//   window_probe.exe close <part of the window title>     asks the window to close (WM_CLOSE)
//   window_probe.exe answer <part of the title> <yes|no>  presses that button of a message box
//   window_probe.exe focus <part of the title>
//     "focus|<output|input|other:class|none>|<active|inactive>": which pane of the window's
//     thread holds the keyboard focus (the read-only text pane is the output), and whether the
//     window is the foreground one.
//   window_probe.exe view <part of the title>
//     "view|<first visible line>|<line count>|<visible lines>" of the read-only text pane.
//   window_probe.exe select <part of the title> <text>
//     Selects the first occurrence of <text> in the read-only text pane, as a mouse would.
//   window_probe.exe selected <part of the title>
//     "selected|<text>": what the read-only text pane has selected.
//   window_probe.exe hold <title>
//     Opens a window of its own with that title, as another application would, and stays until
//     it is closed.
// Exit status 2 when no visible window has such a title.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  std::string shown;
  for (char c : out) {
    if (c == '\r') continue;
    if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

struct Facts {
  std::wstring name;
  long role = -1;  // -1: no accessible object at all
};

Facts accessible_facts(HWND window) {
  Facts facts;
  IAccessible* accessible = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                IID_IAccessible,
                                                reinterpret_cast<void**>(&accessible));
  if (FAILED(hr) || accessible == nullptr) return facts;
  facts.role = 0;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) facts.name = name;
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4) facts.role = role.lVal;
  VariantClear(&role);
  accessible->Release();
  return facts;
}

std::wstring class_of(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

std::wstring text_of(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

struct Search {
  std::wstring title_part;
  HWND found = nullptr;
};

BOOL CALLBACK find_frame(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (IsWindowVisible(window) && std::wstring(title).find(search->title_part) != std::wstring::npos) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

bool is_text_pane(HWND window) {
  std::wstring type = class_of(window);
  for (auto& c : type) c = static_cast<wchar_t>(towlower(c));
  return type.find(L"edit") != std::wstring::npos;
}

bool read_only(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & ES_READONLY) != 0;
}

HWND output_pane(HWND frame) {
  std::vector<HWND> children;
  EnumChildWindows(frame, collect, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (is_text_pane(child) && read_only(child)) return child;
  }
  return nullptr;
}

int print_focus(HWND frame) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(frame, nullptr), &info)) return 1;
  std::string pane = "none";
  if (info.hwndFocus != nullptr) {
    if (is_text_pane(info.hwndFocus)) {
      pane = read_only(info.hwndFocus) ? "output" : "input";
    } else {
      pane = "other:" + utf8(class_of(info.hwndFocus));
    }
  }
  std::printf("focus|%s|%s\n", pane.c_str(),
              GetForegroundWindow() == frame ? "active" : "inactive");
  return 0;
}

int print_view(HWND frame) {
  HWND pane = output_pane(frame);
  if (pane == nullptr) return 1;
  const LRESULT first = SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0);
  const LRESULT count = SendMessageW(pane, EM_GETLINECOUNT, 0, 0);
  // The pane's own font decides the line height; its margins are small beside a line.
  RECT area{};
  GetClientRect(pane, &area);
  long visible = 0;
  if (HDC dc = GetDC(pane)) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(pane, WM_GETFONT, 0, 0));
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0) {
      visible = (area.bottom - area.top) / metrics.tmHeight;
    }
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(pane, dc);
  }
  std::printf("view|%ld|%ld|%ld\n", static_cast<long>(first), static_cast<long>(count), visible);
  return 0;
}

// The pane's text as its positions count it: the control hands out "\r\n" for each line end
// but counts it as one position.
std::wstring pane_text(HWND pane) {
  std::wstring text = text_of(pane);
  std::wstring counted;
  counted.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    counted += text[i];
  }
  return counted;
}

int select_text(HWND frame, const std::wstring& wanted) {
  HWND pane = output_pane(frame);
  if (pane == nullptr) return 1;
  const std::size_t at = pane_text(pane).find(wanted);
  if (at == std::wstring::npos) return 3;
  SendMessageW(pane, EM_SETSEL, at, at + wanted.size());
  return 0;
}

int print_selected(HWND frame) {
  HWND pane = output_pane(frame);
  if (pane == nullptr) return 1;
  // Both ends fit the packed answer while the pane holds under 65,536 positions.
  const auto packed = static_cast<DWORD>(SendMessageW(pane, EM_GETSEL, 0, 0));
  const std::wstring text = pane_text(pane);
  const std::size_t from = LOWORD(packed), to = HIWORD(packed);
  std::printf("selected|%s\n",
              from < to && to <= text.size() ? utf8(text.substr(from, to - from)).c_str() : "");
  return 0;
}

LRESULT CALLBACK hold_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

int hold(const wchar_t* title) {
  WNDCLASSW type{};
  type.lpfnWndProc = hold_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"QuorinthProbeHold";
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&type);
  HWND window = CreateWindowW(type.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              400, 200, nullptr, nullptr, type.hInstance, nullptr);
  if (window == nullptr) return 1;
  SetForegroundWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1;
  const std::wstring action = argv[1];
  if (action == L"hold") return hold(argv[2]);
  Search search{argv[2]};
  EnumWindows(find_frame, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 2;
  if (action == L"close") {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    return 0;
  }
  if (action == L"answer") {
    if (argc < 4) return 1;
    const int id = std::wstring(argv[3]) == L"yes" ? IDYES : IDNO;
    if (HWND button = GetDlgItem(search.found, id)) {
      PostMessageW(button, BM_CLICK, 0, 0);
    } else {
      PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    return 0;
  }
  if (action == L"focus") return print_focus(search.found);
  if (action == L"view") return print_view(search.found);
  if (action == L"select" && argc >= 4) return select_text(search.found, argv[3]);
  if (action == L"selected") return print_selected(search.found);
  if (action != L"read") return 1;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<HWND> children;
  EnumChildWindows(search.found, collect, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    const Facts facts = accessible_facts(child);
    const std::wstring type = class_of(child);
    std::wstring lowered = type;
    for (auto& c : lowered) c = static_cast<wchar_t>(towlower(c));
    // Rich edit classes are not known to every MSAA implementation's standard objects.
    const bool text_pane =
        facts.role == ROLE_SYSTEM_TEXT || lowered.find(L"edit") != std::wstring::npos;
    std::printf("child|%s|%ld|%s|%s\n", utf8(type).c_str(), facts.role, utf8(facts.name).c_str(),
                text_pane ? utf8(text_of(child)).c_str() : "");
    if (!text_pane || facts.name.empty()) continue;
    for (HWND up = GetParent(child); up != nullptr && up != search.found; up = GetParent(up)) {
      const Facts between = accessible_facts(up);
      std::printf("ancestor|%s|%s|%s\n", utf8(facts.name).c_str(), utf8(class_of(up)).c_str(),
                  utf8(between.name).c_str());
    }
  }
  std::fflush(stdout);
  CoUninitialize();
  return 0;
}
