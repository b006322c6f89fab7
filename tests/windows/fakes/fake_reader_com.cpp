// One in-process automation server standing in for three outside objects: the JAWS API
// (SayString), Window-Eyes (SpeakString, Silence) and the system voice (Speak). The tests
// register its class ids under the ProgIDs the bridge asks for. An object is only made while
// the flag "<kind>_on" is set; with "<kind>_broken" every call fails.
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <string>

#include "fake_record.h"

#include "fake_reader_com.h"

namespace {

enum class Kind { jaws, window_eyes, sapi };

const wchar_t* kind_name(Kind kind) {
  switch (kind) {
    case Kind::jaws:
      return L"jaws";
    case Kind::window_eyes:
      return L"window_eyes";
    case Kind::sapi:
      return L"sapi";
  }
  return L"";
}

std::atomic<long> g_objects{0};

std::wstring text_of(const VARIANT& value) {
  VARIANT copy;
  VariantInit(&copy);
  if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BSTR))) return L"?";
  std::wstring out(copy.bstrVal ? copy.bstrVal : L"", copy.bstrVal ? SysStringLen(copy.bstrVal) : 0);
  VariantClear(&copy);
  return out;
}

class Reader final : public IDispatch {
 public:
  explicit Reader(Kind kind) : kind_(kind) { ++g_objects; }
  ~Reader() { --g_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (count != 1) return DISP_E_UNKNOWNNAME;
    const std::wstring name = names[0];
    DISPID id = DISPID_UNKNOWN;
    if (kind_ == Kind::jaws && name == L"SayString") id = 1;
    if (kind_ == Kind::window_eyes && name == L"SpeakString") id = 1;
    if (kind_ == Kind::window_eyes && name == L"Silence") id = 2;
    if (kind_ == Kind::sapi && name == L"Speak") id = 1;
    ids[0] = id;
    return id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    const std::wstring broken = std::wstring(kind_name(kind_)) + L"_broken";
    if (fake_reader::flag(broken.c_str())) return E_FAIL;
    // Arguments arrive last first.
    std::wstring line = kind_name(kind_);
    line += id == 2 ? L"|Silence" : (kind_ == Kind::jaws  ? L"|SayString"
                                     : kind_ == Kind::sapi ? L"|Speak"
                                                           : L"|SpeakString");
    for (UINT i = params->cArgs; i > 0; --i) line += L"|" + text_of(params->rgvarg[i - 1]);
    fake_reader::record(line);
    if (result) {
      VariantInit(result);
      if (kind_ == Kind::jaws) {
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
      }
    }
    return S_OK;
  }

 private:
  Kind kind_;
  std::atomic<long> refs_{1};
};

class Factory final : public IClassFactory {
 public:
  explicit Factory(Kind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const std::wstring on = std::wstring(kind_name(kind_)) + L"_on";
    if (!fake_reader::flag(on.c_str())) return CO_E_SERVER_EXEC_FAILURE;
    auto* reader = new Reader(kind_);
    const HRESULT hr = reader->QueryInterface(riid, out);
    reader->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  Kind kind_;
};

Factory g_jaws(Kind::jaws);
Factory g_window_eyes(Kind::window_eyes);
Factory g_sapi(Kind::sapi);

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                    void** out) {
  Factory* factory = nullptr;
  if (clsid == fake_reader::CLSID_FAKE_JAWS) factory = &g_jaws;
  if (clsid == fake_reader::CLSID_FAKE_WINDOW_EYES) factory = &g_window_eyes;
  if (clsid == fake_reader::CLSID_FAKE_SAPI) factory = &g_sapi;
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(riid, out);
}

// Kept loaded: the tests flip flags between calls and the objects may outlive a test.
extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_FALSE; }
