#include "platform/windows/screen_reader_bridge.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/app/app_paths.h"
#include "core/app/error_hooks.h"
#include "core/app/monotonic_clock.h"
#include "core/app/utf8_path.h"
#include "core/logs/error_log.h"
#include "platform/windows/process_finder_windows.h"
#include "platform/windows/uia_notifications.h"
#include "platform/windows/win_text.h"

namespace quorinth::platform::windows {
namespace {

using std::string;

constexpr double DEFAULT_THROTTLE_SECONDS = 10.0;
constexpr double UNREGISTERED_PROGIDS_THROTTLE_SECONDS = 60.0;
constexpr int SAPI_ASYNC = 1;
constexpr int SAPI_PURGE_BEFORE_SPEAK = 2;
const wchar_t* const JAWS_PROGIDS[] = {L"FreedomSci.JawsApi", L"JawsApi", L"jfwapi"};
const string JAWS_PREFIX = "      ";

class ComError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_hr(HRESULT hr) { throw ComError(describe_hresult(hr)); }

// A late-bound automation object with its reference.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(IDispatch* adopted) : p_(adopted) {}
  Dispatch(const Dispatch& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Dispatch& operator=(Dispatch other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Dispatch() {
    if (p_) p_->Release();
  }
  explicit operator bool() const { return p_ != nullptr; }
  IDispatch* get() const { return p_; }
  void reset() { *this = Dispatch(); }
  // Forgets the object without releasing it: for an object of another apartment, which only
  // its own thread may release.
  void abandon() { p_ = nullptr; }

 private:
  IDispatch* p_ = nullptr;
};

// One argument of an automation call, owned for the call's length.
class Arg {
 public:
  explicit Arg(const string& text) {
    VariantInit(&v_);
    v_.vt = VT_BSTR;
    const std::wstring wide = widen(text);
    v_.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  explicit Arg(int number) {
    VariantInit(&v_);
    v_.vt = VT_I4;
    v_.lVal = number;
  }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  ~Arg() { VariantClear(&v_); }
  VARIANT v_;
};

struct Result {
  Result() { VariantInit(&v); }
  ~Result() { VariantClear(&v); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  VARIANT v;
};

DISPID member_id(IDispatch* object, const wchar_t* name) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw_hr(hr);
  return id;
}

// Calls a method by name; arguments in their written order.
void call(IDispatch* object, const wchar_t* name, std::initializer_list<const Arg*> args,
          Result* result = nullptr) {
  const DISPID id = member_id(object, name);
  std::vector<VARIANT> reversed;
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back((*it)->v_);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  Result ignored;
  EXCEPINFO exception{};
  const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                    result ? &result->v : &ignored.v, &exception, nullptr);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  if (FAILED(hr)) throw_hr(hr);
}

// Joins COM on the calling thread once; a thread the toolkit already put in a single-threaded
// apartment stays there.
void ensure_com() {
  thread_local bool joined = false;
  if (joined) return;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) throw_hr(hr);
  joined = true;
}

bool com_usable() {
  try {
    ensure_com();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

CLSID clsid_from_progid(const wchar_t* progid) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(progid, &clsid);
  if (FAILED(hr)) throw_hr(hr);
  return clsid;
}

Dispatch create_instance(const CLSID& clsid) {
  IDispatch* object = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(&object));
  if (FAILED(hr)) throw_hr(hr);
  return Dispatch(object);
}

Dispatch active_object(const CLSID& clsid) {
  IUnknown* unknown = nullptr;
  HRESULT hr = GetActiveObject(clsid, nullptr, &unknown);
  if (FAILED(hr)) throw_hr(hr);
  IDispatch* object = nullptr;
  hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
  unknown->Release();
  if (FAILED(hr)) throw_hr(hr);
  return Dispatch(object);
}

Dispatch create_by_progid(const wchar_t* progid) {
  ensure_com();
  return create_instance(clsid_from_progid(progid));
}

// The class id the registry holds for a ProgID, or nothing when it is absent or null.
std::optional<std::wstring> registered_clsid(const wchar_t* progid) {
  const std::wstring key = std::wstring(progid) + L"\\CLSID";
  wchar_t value[128] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(value);
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
  if (text == L"{00000000-0000-0000-0000-000000000000}") return std::nullopt;
  return text;
}

bool delivered(const VARIANT& result) {
  switch (result.vt) {
    case VT_EMPTY:
    case VT_BOOL:
      return true;
    case VT_I2:
      return result.iVal == 0 || result.iVal == 1;
    case VT_I4:
    case VT_INT:
      return result.lVal == 0 || result.lVal == 1;
    case VT_UI1:
      return result.bVal == 0 || result.bVal == 1;
    default:
      return false;
  }
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::filesystem::path own_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Computed once per key and kept for the run, so a search never walks the folders again. The
// explicit path is part of the key: a bridge given its own library must not get another's.
std::vector<std::filesystem::path> library_candidates(
    const string& key, const std::optional<std::filesystem::path>& explicit_path,
    const std::vector<std::wstring>& names) {
  static std::mutex cache_mutex;
  static std::map<string, std::vector<std::filesystem::path>> cache;
  const string cache_key = key + "|" + (explicit_path ? path_to_utf8(*explicit_path) : string());
  {
    std::lock_guard lock(cache_mutex);
    if (auto it = cache.find(cache_key); it != cache.end()) return it->second;
  }
  std::vector<std::filesystem::path> paths;
  if (explicit_path) paths.push_back(*explicit_path);
  std::vector<std::filesystem::path> folders;
  try {
    folders.push_back(app_dir() / "reader_dlls");
  } catch (const std::exception&) {
  }
  folders.push_back(own_folder());
  std::error_code error;
  folders.push_back(std::filesystem::current_path(error));
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    for (const auto& name : names) {
      const auto full = folder / name;
      if (std::filesystem::is_regular_file(full, error)) paths.push_back(full);
    }
  }
  for (const auto& name : names) paths.emplace_back(name);
  std::vector<std::filesystem::path> unique;
  for (const auto& path : paths) {
    if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(path);
  }
  std::lock_guard lock(cache_mutex);
  return cache.emplace(cache_key, std::move(unique)).first->second;
}

HMODULE load_library(const std::filesystem::path& path) {
  const DWORD flags = path.has_parent_path() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
  if (module == nullptr) throw std::runtime_error(describe_error(GetLastError()));
  return module;
}

template <class F>
F symbol(HMODULE module, const char* name) {
  const FARPROC found = GetProcAddress(module, name);
  if (found == nullptr) throw std::runtime_error(string("missing export ") + name);
  return reinterpret_cast<F>(reinterpret_cast<void*>(found));
}

enum class Name { zdsr, dolphin, nvda, jaws, window_eyes, uia, narrator };

std::optional<Name> parse_name(const string& name) {
  static const std::map<string, Name> names = {
      {"zdsr", Name::zdsr},        {"dolphin", Name::dolphin},         {"nvda", Name::nvda},
      {"jaws", Name::jaws},        {"window_eyes", Name::window_eyes}, {"uia", Name::uia},
      {"narrator", Name::narrator}};
  const auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

string name_of(Name name) {
  switch (name) {
    case Name::zdsr:
      return "zdsr";
    case Name::dolphin:
      return "dolphin";
    case Name::nvda:
      return "nvda";
    case Name::jaws:
      return "jaws";
    case Name::window_eyes:
      return "window_eyes";
    case Name::uia:
      return "uia";
    case Name::narrator:
      return "narrator";
  }
  return {};
}

}  // namespace

struct ScreenReaderBridge::State {
  using ZdsrInit = int(WINAPI*)(int, const wchar_t*);
  using ZdsrState = int(WINAPI*)();
  using ZdsrSpeak = int(WINAPI*)(const wchar_t*, int);
  using ZdsrStop = int(WINAPI*)();
  using NvdaSpeak = unsigned long(WINAPI*)(const wchar_t*);
  using NvdaCall = unsigned long(WINAPI*)();

  explicit State(Options given) : options(std::move(given)) {}

  // Another thread's objects belong to its apartment, and that thread may be gone.
  ~State() {
    const DWORD self = GetCurrentThreadId();
    for (auto& [thread, objects] : apartments) {
      if (thread == self) continue;
      objects.jaws.abandon();
      objects.window_eyes.abandon();
      objects.sapi.abandon();
    }
  }

  Options options;
  // Held by whoever talks to a reader: speak, a stop, a search, the watcher's invalidation.
  // The interface thread never waits for it (see request_stop).
  std::recursive_mutex lock;
  int depth = 0;  // how deep the holder is; guarded by `lock`
  // A stop asked for while another thread held the lock; done before that thread lets go.
  std::atomic<bool> stop_wanted{false};
  // Read by the watcher without the lock; -1 while nothing is selected.
  std::atomic<int> selected{-1};

  // Takes the lock; letting go makes any stop asked for meanwhile first.
  class Held {
   public:
    explicit Held(State& state) : state_(state) {
      state_.lock.lock();
      ++state_.depth;
    }
    ~Held() { state_.let_go(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    State& state_;
  };

  // With the lock held once more than before. The outermost holder makes the stops asked for
  // while it held the lock, and looks once more after unlocking, so that a stop asked for
  // just as it let go is not left for nobody.
  void let_go() {
    for (;;) {
      if (depth > 1) {
        --depth;
        lock.unlock();
        return;
      }
      if (stop_wanted.exchange(false)) {
        try {
          stop_now();
        } catch (...) {
          // Its failures are logged where they happen; none may leave a destructor.
        }
      }
      --depth;
      lock.unlock();
      if (!stop_wanted.load() || !lock.try_lock()) return;
      ++depth;
    }
  }

  // The stop of the selected back end, or of the one a search selects.
  bool stop_now() {
    if (const auto current = backend()) {
      if (dispatch_stop(*current)) return true;
    }
    if (!refresh()) return false;
    return dispatch_stop(*backend());
  }

  // Never waits for the lock: when another thread holds it (a text on its way to a slow
  // reader), the stop is left to that thread, which makes it as soon as the reader returns.
  bool request_stop() {
    stop_wanted.store(true);
    if (!lock.try_lock()) return backend().has_value();
    ++depth;
    struct LetGo {
      State& state;
      ~LetGo() { state.let_go(); }
    } let_go_after{*this};
    stop_wanted.store(false);
    return stop_now();
  }

  // The automation objects a thread made. COM lets an object be used only in the apartment
  // that made it (the interface thread's single-threaded one, the worker's multi-threaded one):
  // a server registered "Apartment" answers any other thread with RPC_E_WRONG_THREAD. So each
  // thread binds and keeps its own, and only that thread releases them; dropping an object
  // drops every thread's copy, each the next time its thread comes by.
  struct Apartment {
    Dispatch jaws;
    Dispatch window_eyes;
    Dispatch sapi;
    unsigned jaws_seen = 0;
    unsigned window_eyes_seen = 0;
    unsigned sapi_seen = 0;
  };
  std::map<DWORD, Apartment> apartments;  // by thread id; guarded by `lock`
  unsigned jaws_drops = 0;
  unsigned window_eyes_drops = 0;
  unsigned sapi_drops = 0;

  Apartment& mine() {
    Apartment& objects = apartments[GetCurrentThreadId()];
    if (objects.jaws_seen != jaws_drops) {
      objects.jaws.reset();
      objects.jaws_seen = jaws_drops;
    }
    if (objects.window_eyes_seen != window_eyes_drops) {
      objects.window_eyes.reset();
      objects.window_eyes_seen = window_eyes_drops;
    }
    if (objects.sapi_seen != sapi_drops) {
      objects.sapi.reset();
      objects.sapi_seen = sapi_drops;
    }
    return objects;
  }
  Dispatch& jaws() { return mine().jaws; }
  void drop_jaws() {
    ++jaws_drops;
    mine();
  }
  void keep_window_eyes(const Dispatch& object) { mine().window_eyes = object; }
  void drop_window_eyes() {
    ++window_eyes_drops;
    mine();
  }
  void keep_sapi(const Dispatch& object) { mine().sapi = object; }
  void drop_sapi() {
    ++sapi_drops;
    mine();
  }

  HMODULE zdsr_module = nullptr;
  ZdsrInit zdsr_init = nullptr;
  ZdsrState zdsr_state = nullptr;
  ZdsrSpeak zdsr_speak = nullptr;
  ZdsrStop zdsr_stop = nullptr;
  bool zdsr_initialised = false;

  HMODULE nvda_module = nullptr;
  NvdaSpeak nvda_speak = nullptr;
  NvdaCall nvda_cancel = nullptr;
  NvdaCall nvda_running = nullptr;

  std::optional<std::pair<double, bool>> jaws_process_check;

  std::mutex throttle_mutex;
  std::map<string, double> _last_throttled_errors;
  const bool is_64_bit = sizeof(void*) == 8;

  std::mutex watcher_mutex;
  std::condition_variable watcher_wake;
  bool _watcher_running = false;
  // A watcher stopped and started again before its wake must not run twice.
  unsigned watcher_generation = 0;

  std::optional<Name> backend() const {
    const int value = selected.load();
    if (value < 0) return std::nullopt;
    return static_cast<Name>(value);
  }
  void select(std::optional<Name> name) { selected.store(name ? static_cast<int>(*name) : -1); }

  void log_error(const string& tag, const string& error) {
    try {
      log_client_error("ScreenReaderBridge." + tag + ": " + error, "speech");
    } catch (...) {
    }
  }

  void log_throttled(const string& key, const string& tag, const string& text,
                     double interval = DEFAULT_THROTTLE_SECONDS) {
    const double now = steady_clock_source().now();
    {
      std::lock_guard guard(throttle_mutex);
      const auto it = _last_throttled_errors.find(key);
      if (it != _last_throttled_errors.end() && now - it->second < interval) return;
      _last_throttled_errors[key] = now;
    }
    log_error(tag, text);
  }

  // Libraries.

  // Takes the first candidate library that loads and has every export `bind` asks for; `bind`
  // keeps the entry points only when it returns. Every search without the reader would file the
  // same lines again, hence the throttle per path.
  template <class Bind>
  HMODULE load_first_library(const char* key, const char* tag_name,
                             const std::optional<std::filesystem::path>& explicit_path,
                             const std::vector<std::wstring>& names, Bind bind) {
    for (const auto& path : library_candidates(key, explicit_path, names)) {
      HMODULE module = nullptr;
      try {
        module = load_library(path);
        bind(module);
        return module;
      } catch (const std::exception& e) {
        if (module) FreeLibrary(module);
        const string tag = string(tag_name) + "(" + path_to_utf8(path) + ")";
        log_throttled(tag, tag, e.what());
      }
    }
    return nullptr;
  }

  bool load_zdsr() {
    if (zdsr_module) return true;
    std::vector<std::wstring> names;
    if (is_64_bit) names.push_back(L"ZDSRAPI_x64.dll");
    names.push_back(L"ZDSRAPI.dll");
    zdsr_module = load_first_library("zdsr", "_load_zdsr", options.zdsr_dll_path, names,
                                     [this](HMODULE module) {
                                       auto init = symbol<ZdsrInit>(module, "InitTTS");
                                       auto state = symbol<ZdsrState>(module, "GetSpeakState");
                                       auto speak = symbol<ZdsrSpeak>(module, "Speak");
                                       auto stop = symbol<ZdsrStop>(module, "StopSpeak");
                                       zdsr_init = init;
                                       zdsr_state = state;
                                       zdsr_speak = speak;
                                       zdsr_stop = stop;
                                     });
    return zdsr_module != nullptr;
  }

  bool zdsr_available() {
    if (!zdsr_module) return false;
    if (!zdsr_initialised) {
      try {
        zdsr_init(0, L"");
        zdsr_initialised = true;
      } catch (const std::exception& e) {
        log_error("_zdsr_available.init", e.what());
        return false;
      }
    }
    try {
      return zdsr_state() != 2;
    } catch (const std::exception& e) {
      log_error("_zdsr_available.state", e.what());
      return false;
    }
  }

  bool load_nvda() {
    if (nvda_module) return true;
    const std::vector<std::wstring> names = {
        L"nvdaControllerClient64.dll", L"nvdaControllerClient32.dll", L"nvdaControllerClient.dll"};
    nvda_module = load_first_library(
        "nvda", "_load_nvda", options.nvda_dll_path, names, [this](HMODULE module) {
          auto speak = symbol<NvdaSpeak>(module, "nvdaController_speakText");
          auto cancel = symbol<NvdaCall>(module, "nvdaController_cancelSpeech");
          auto running = symbol<NvdaCall>(module, "nvdaController_testIfRunning");
          nvda_speak = speak;
          nvda_cancel = cancel;
          nvda_running = running;
        });
    return nvda_module != nullptr;
  }

  bool nvda_available() {
    if (!nvda_module) return false;
    try {
      return nvda_running() == 0;
    } catch (const std::exception& e) {
      log_error("_nvda_available", e.what());
      return false;
    }
  }

  // Processes.

  bool process_running(const wchar_t* name) {
    try {
      return process_exists(name);
    } catch (const std::exception& e) {
      log_error("_process_exists", e.what());
      return false;
    }
  }

  bool jaws_window() { return FindWindowW(L"JFWUI2", L"JAWS") != nullptr; }

  bool jaws_running() {
    if (jaws_window()) return true;
    const double now = wall_seconds();
    if (jaws_process_check && now - jaws_process_check->first < JAWS_PROCESS_CACHE_SECONDS &&
        now >= jaws_process_check->first) {
      return jaws_process_check->second;
    }
    const bool running = process_running(L"jfw.exe");
    jaws_process_check = std::make_pair(now, running);
    return running;
  }

  bool jaws_running_uncached() { return jaws_window() || process_running(L"jfw.exe"); }

  // JAWS.

  void invalidate_jaws() {
    drop_jaws();
    jaws_process_check.reset();
  }

  Dispatch bind_jaws() {
    try {
      ensure_com();
    } catch (const std::exception& e) {
      log_error("_load_com_support", e.what());
      return {};
    }
    std::vector<std::pair<const wchar_t*, std::wstring>> candidates;
    string skipped;
    for (const wchar_t* progid : JAWS_PROGIDS) {
      if (auto clsid = registered_clsid(progid)) {
        candidates.emplace_back(progid, *clsid);
      } else {
        skipped += (skipped.empty() ? "" : ", ") + narrow(progid);
      }
    }
    if (!skipped.empty()) {
      log_throttled("jaws_unregistered_progids", "_create_jaws_dispatch",
                    "Skipping unregistered JAWS COM ProgIDs: " + skipped,
                    UNREGISTERED_PROGIDS_THROTTLE_SECONDS);
    }
    if (candidates.empty()) {
      log_throttled("jaws_no_registered_progids", "_create_jaws_dispatch",
                    "No registered JAWS COM ProgIDs found.");
      return {};
    }
    std::vector<string> failures;
    for (const auto& [progid, clsid_text] : candidates) {
      const string name = narrow(progid);
      auto attempt = [&](const string& way, auto&& make) -> Dispatch {
        try {
          return make();
        } catch (const std::exception& e) {
          failures.push_back(name + " " + way + " failed: " + e.what());
          return {};
        }
      };
      Dispatch found = attempt("GetActiveObject", [&] { return active_object(clsid_from_progid(progid)); });
      // Binding by ProgID, afresh or on this machine, comes to the same call here.
      if (!found) {
        found = attempt("CLSIDFromProgID CoCreateInstance",
                        [&] { return create_instance(clsid_from_progid(progid)); });
      }
      CLSID clsid{};
      const bool have_clsid =
          SUCCEEDED(CLSIDFromString(const_cast<wchar_t*>(clsid_text.c_str()), &clsid));
      if (!found) {
        found = attempt("CLSID GetActiveObject", [&] {
          if (!have_clsid) throw ComError("invalid class id " + narrow(clsid_text));
          return active_object(clsid);
        });
      }
      if (!found) {
        found = attempt("CLSID CoCreateInstance", [&] {
          if (!have_clsid) throw ComError("invalid class id " + narrow(clsid_text));
          return create_instance(clsid);
        });
      }
      if (found) return found;
    }
    const std::size_t first = failures.size() > 6 ? failures.size() - 6 : 0;
    string joined;
    for (std::size_t i = first; i < failures.size(); ++i) {
      joined += (joined.empty() ? "" : " | ") + failures[i];
    }
    log_throttled("jaws_dispatch_failures", "_create_jaws_dispatch", joined);
    return {};
  }

  bool load_jaws() {
    if (!jaws_running()) {
      drop_jaws();
      return false;
    }
    if (jaws()) return true;
    Dispatch bound = bind_jaws();
    if (!bound) return false;
    jaws() = bound;
    return true;
  }

  static bool say_string(const Dispatch& object, const string& text, bool interrupt) {
    const Arg words(text);
    const Arg flag(interrupt ? 1 : 0);
    Result result;
    call(object.get(), L"SayString", {&words, &flag}, &result);
    return delivered(result.v);
  }

  bool speak_jaws(const string& text, bool interrupt) {
    const string payload = JAWS_PREFIX + text;
    if (jaws()) {
      try {
        if (say_string(jaws(), payload, interrupt)) return true;
      } catch (const std::exception&) {
      }
      invalidate_jaws();
      return false;
    }
    if (!jaws_running() || !com_usable()) return false;
    try {
      Dispatch bound = bind_jaws();
      if (!bound) {
        invalidate_jaws();
        return false;
      }
      if (say_string(bound, payload, interrupt)) {
        jaws() = bound;
        return true;
      }
    } catch (const std::exception& e) {
      log_error("_speak_jaws reconnect", e.what());
    }
    invalidate_jaws();
    return false;
  }

  bool stop_jaws() {
    if (!jaws_running()) {
      select(std::nullopt);
      drop_jaws();
      return false;
    }
    if (!com_usable()) return false;
    try {
      Dispatch object = jaws() ? jaws() : bind_jaws();
      if (!object) {
        select(std::nullopt);
        return false;
      }
      say_string(object, "", true);
      jaws() = object;
      return true;
    } catch (const std::exception& e) {
      log_error("_stop_jaws", e.what());
      drop_jaws();
      select(std::nullopt);
      return false;
    }
  }

  // Window-Eyes.

  bool window_eyes_available() {
    try {
      Dispatch object = create_by_progid(L"GWSpeak.Speak");
      member_id(object.get(), L"SpeakString");
      return true;
    } catch (const std::exception& e) {
      log_error("_window_eyes_available", e.what());
      return false;
    }
  }

  bool speak_window_eyes(const string& text, bool interrupt) {
    if (!com_usable()) return false;
    try {
      Dispatch object = create_by_progid(L"GWSpeak.Speak");
      if (interrupt) call(object.get(), L"Silence", {});
      const Arg words(text);
      call(object.get(), L"SpeakString", {&words});
      keep_window_eyes(object);
      return true;
    } catch (const std::exception& e) {
      log_error("_speak_window_eyes", e.what());
      drop_window_eyes();
      return false;
    }
  }

  bool stop_window_eyes() {
    if (!com_usable()) return false;
    try {
      Dispatch object = create_by_progid(L"GWSpeak.Speak");
      call(object.get(), L"Silence", {});
      keep_window_eyes(object);
      return true;
    } catch (const std::exception& e) {
      log_error("_stop_window_eyes", e.what());
      drop_window_eyes();
      return false;
    }
  }

  // Narrator, through the system voice.

  Dispatch create_sapi() {
    try {
      return create_by_progid(L"SAPI.SPVoice");
    } catch (const std::exception& e) {
      log_error("_create_sapi_dispatch", e.what());
      return {};
    }
  }

  // The system voice would talk over any other reader, so it speaks for Narrator only while
  // no other reader is seen running; the notifications before it reach them all.
  bool narrator_alone() {
    return process_running(L"Narrator.exe") && !process_running(L"nvda.exe") && !jaws_running();
  }

  bool narrator_available() {
    if (!narrator_alone()) {
      drop_sapi();
      return false;
    }
    Dispatch voice = create_sapi();
    if (!voice) return false;
    keep_sapi(voice);
    return true;
  }

  static void sapi_speak(const Dispatch& voice, const string& text, int flags) {
    const Arg words(text);
    const Arg how(flags);
    call(voice.get(), L"Speak", {&words, &how});
  }

  Dispatch narrator_voice() {
    if (!narrator_alone()) return {};
    return create_sapi();
  }

  bool speak_narrator(const string& text, bool interrupt) {
    Dispatch voice = narrator_voice();
    if (!voice) {
      select(std::nullopt);
      drop_sapi();
      return false;
    }
    try {
      if (interrupt) sapi_speak(voice, "", SAPI_ASYNC | SAPI_PURGE_BEFORE_SPEAK);
      // The voice reads markup in plain text; an escaped "<" is spoken as itself.
      string escaped;
      for (const char c : text) {
        if (c == '<') {
          escaped += "&lt;";
        } else {
          escaped += c;
        }
      }
      sapi_speak(voice, escaped, SAPI_ASYNC);
      keep_sapi(voice);
      return true;
    } catch (const std::exception& e) {
      log_error("_speak_narrator", e.what());
      select(std::nullopt);
      drop_sapi();
      return false;
    }
  }

  bool stop_narrator() {
    Dispatch voice = narrator_voice();
    if (!voice) {
      select(std::nullopt);
      drop_sapi();
      return false;
    }
    try {
      sapi_speak(voice, "", SAPI_ASYNC | SAPI_PURGE_BEFORE_SPEAK);
      keep_sapi(voice);
      return true;
    } catch (const std::exception& e) {
      log_error("_stop_narrator", e.what());
      select(std::nullopt);
      drop_sapi();
      return false;
    }
  }

  // UI Automation notifications, spoken by whichever reader runs.

  bool uia_usable() {
    const auto& uia = options.uia;
    return uia.can_notify && uia.notify && uia.can_notify();
  }

  // The system says a reader runs, or a client listens and takes what is raised. A raise that
  // failed keeps the back end out of the one search that follows, so the text goes on to the
  // next back end; the search after that tries again.
  bool uia_failed = false;

  bool uia_available() {
    if (std::exchange(uia_failed, false)) return false;
    return uia_wanted();
  }

  bool uia_wanted() {
    const auto& uia = options.uia;
    if (uia.screen_reader_running && uia.screen_reader_running()) return true;
    return uia.clients_listening && uia.clients_listening();
  }

  bool notify_uia(const string& text, bool interrupt, const char* tag) {
    const long hr = options.uia.notify(widen(text), interrupt);
    if (SUCCEEDED(hr)) return true;
    uia_failed = true;
    log_throttled(string(tag) + describe_hresult(hr), tag, describe_hresult(hr));
    return false;
  }

  // Selection.

  bool try_load(Name name) {
    try {
      switch (name) {
        case Name::zdsr:
          return load_zdsr();
        case Name::nvda:
          return load_nvda();
        case Name::dolphin:
          return false;
        case Name::jaws:
          return load_jaws();
        case Name::window_eyes:
          try {
            keep_window_eyes(create_by_progid(L"GWSpeak.Speak"));
            return true;
          } catch (const ComError&) {
            return false;
          }
        case Name::uia:
          return uia_usable();
        case Name::narrator:
          return narrator_available();
      }
    } catch (const std::exception& e) {
      log_error("_try_load_backend(" + name_of(name) + ")", e.what());
    }
    return false;
  }

  bool available(Name name) {
    try {
      switch (name) {
        case Name::zdsr:
          return zdsr_available();
        case Name::nvda:
          return nvda_available();
        case Name::dolphin:
          return false;
        case Name::jaws:
          return load_jaws();
        case Name::window_eyes:
          return window_eyes_available();
        case Name::uia:
          return uia_available();
        case Name::narrator:
          return narrator_available();
      }
    } catch (const std::exception& e) {
      log_error("_is_backend_available(" + name_of(name) + ")", e.what());
      if (name == Name::jaws) drop_jaws();
      if (name == Name::window_eyes) drop_window_eyes();
      if (name == Name::narrator) drop_sapi();
    }
    return false;
  }

  std::optional<string> refresh() {
    Held held(*this);
    select(std::nullopt);
    for (const auto& wanted : options.prefer) {
      try {
        const auto name = parse_name(wanted);
        if (!name) throw std::invalid_argument("unknown back end");
        if (try_load(*name) && available(*name)) {
          select(*name);
          return wanted;
        }
      } catch (const std::exception& e) {
        log_error("refresh(" + wanted + ")", e.what());
      }
    }
    return std::nullopt;
  }

  bool dispatch_speak(Name name, const string& text, bool interrupt) {
    try {
      switch (name) {
        case Name::zdsr:
          if (!zdsr_available()) return false;
          try {
            return zdsr_speak(widen(text).c_str(), interrupt ? 1 : 0) == 0;
          } catch (const std::exception& e) {
            log_error("_speak_zdsr", e.what());
            return false;
          }
        case Name::dolphin:
          return false;
        case Name::nvda:
          if (!nvda_available()) return false;
          try {
            if (interrupt) nvda_cancel();
            return nvda_speak(widen(text).c_str()) == 0;
          } catch (const std::exception& e) {
            log_error("_speak_nvda", e.what());
            return false;
          }
        case Name::jaws:
          return speak_jaws(text, interrupt);
        case Name::window_eyes:
          return speak_window_eyes(text, interrupt);
        case Name::uia:
          return notify_uia(text, interrupt, "_speak_uia");
        case Name::narrator:
          return speak_narrator(text, interrupt);
      }
    } catch (const std::exception& e) {
      log_error("_dispatch_speak(" + name_of(name) + ")", e.what());
      select(std::nullopt);
    }
    return false;
  }

  bool dispatch_stop(Name name) {
    try {
      switch (name) {
        case Name::zdsr:
          if (!zdsr_module) return false;
          try {
            return zdsr_stop() == 0;
          } catch (const std::exception& e) {
            log_error("_stop_zdsr", e.what());
            return false;
          }
        case Name::dolphin:
          return false;
        case Name::nvda:
          if (!nvda_module) return false;
          try {
            return nvda_cancel() == 0;
          } catch (const std::exception& e) {
            log_error("_stop_nvda", e.what());
            return false;
          }
        case Name::jaws:
          return stop_jaws();
        case Name::window_eyes:
          return stop_window_eyes();
        case Name::uia:
          // A notification cannot be taken back; an empty one with "most recent" processing
          // tells the reader to drop what our earlier ones left.
          return notify_uia("", true, "_stop_uia");
        case Name::narrator:
          return stop_narrator();
      }
    } catch (const std::exception& e) {
      log_error("_dispatch_stop(" + name_of(name) + ")", e.what());
      select(std::nullopt);
    }
    return false;
  }

  // Watcher.

  bool process_alive(Name name) {
    switch (name) {
      case Name::jaws:
        return jaws_running_uncached();
      case Name::nvda:
        return process_running(L"nvda.exe");
      case Name::narrator:
        return process_running(L"Narrator.exe");
      case Name::uia:
        return uia_wanted();
      default:
        return true;
    }
  }

  void invalidate(Name name) {
    if (name == Name::jaws) invalidate_jaws();
    if (name == Name::window_eyes) drop_window_eyes();
    if (name == Name::narrator) drop_sapi();
    if (backend() == name) select(std::nullopt);
  }

  bool watcher_wanted(unsigned generation) const {
    return _watcher_running && watcher_generation == generation;
  }

  void watch(double interval, unsigned generation) {
    try {
      ensure_com();
    } catch (...) {
    }
    const auto step = std::chrono::duration<double>(interval);
    for (;;) {
      {
        std::lock_guard guard(watcher_mutex);
        if (!watcher_wanted(generation)) return;
      }
      try {
        const auto current = backend();
        if (current && !process_alive(*current)) {
          Held held(*this);
          if (backend() == current && !process_alive(*current)) invalidate(*current);
        }
      } catch (...) {
      }
      std::unique_lock guard(watcher_mutex);
      watcher_wake.wait_for(guard, step, [&] { return !watcher_wanted(generation); });
    }
  }
};

ScreenReaderBridge::ScreenReaderBridge() : ScreenReaderBridge(Options{}) {}

ScreenReaderBridge::ScreenReaderBridge(Options options)
    : state_(std::make_shared<State>(std::move(options))) {
  if (state_->options.autoload) {
    refresh();
    start_backend_watcher();
  }
}

ScreenReaderBridge::~ScreenReaderBridge() { stop_backend_watcher(); }

bool ScreenReaderBridge::speak(const std::string& text, bool interrupt) {
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return false;
  State::Held held(*state_);
  if (const auto current = state_->backend()) {
    if (state_->dispatch_speak(*current, text, interrupt)) return true;
  }
  if (!refresh()) return false;
  return state_->dispatch_speak(*state_->backend(), text, interrupt);
}

bool ScreenReaderBridge::stop_speech() { return state_->request_stop(); }

std::optional<std::string> ScreenReaderBridge::refresh() { return state_->refresh(); }

std::optional<std::string> ScreenReaderBridge::backend() const {
  const auto current = state_->backend();
  if (!current) return std::nullopt;
  return name_of(*current);
}

void ScreenReaderBridge::start_backend_watcher(double interval) {
  unsigned generation = 0;
  {
    std::lock_guard guard(state_->watcher_mutex);
    if (state_->_watcher_running) return;
    state_->_watcher_running = true;
    generation = ++state_->watcher_generation;
  }
  // The thread shares the state, so a bridge dropped at exit never leaves it dangling, and it
  // is never joined: a process check that hangs must not hold up the exit.
  std::thread([state = state_, interval, generation] {
    run_thread_body("ScreenReaderBackendWatcher", [&] { state->watch(interval, generation); });
  }).detach();
}

void ScreenReaderBridge::stop_backend_watcher() {
  {
    std::lock_guard guard(state_->watcher_mutex);
    state_->_watcher_running = false;
  }
  state_->watcher_wake.notify_all();
}

}  // namespace quorinth::platform::windows
