#pragma once
// The class ids of the fake automation server, shared by the server and the tests that
// register it.

#include <guiddef.h>

namespace fake_reader {

inline constexpr GUID CLSID_FAKE_JAWS = {
    0x6f1d2a01, 0x3c4b, 0x4e21, {0x9a, 0x10, 0x51, 0x7e, 0x0c, 0x2b, 0x61, 0x01}};
inline constexpr GUID CLSID_FAKE_WINDOW_EYES = {
    0x6f1d2a02, 0x3c4b, 0x4e21, {0x9a, 0x10, 0x51, 0x7e, 0x0c, 0x2b, 0x61, 0x02}};
inline constexpr GUID CLSID_FAKE_SAPI = {
    0x6f1d2a03, 0x3c4b, 0x4e21, {0x9a, 0x10, 0x51, 0x7e, 0x0c, 0x2b, 0x61, 0x03}};

inline constexpr const wchar_t* CLSID_FAKE_JAWS_TEXT = L"{6F1D2A01-3C4B-4E21-9A10-517E0C2B6101}";
inline constexpr const wchar_t* CLSID_FAKE_WINDOW_EYES_TEXT =
    L"{6F1D2A02-3C4B-4E21-9A10-517E0C2B6102}";
inline constexpr const wchar_t* CLSID_FAKE_SAPI_TEXT = L"{6F1D2A03-3C4B-4E21-9A10-517E0C2B6103}";

}  // namespace fake_reader
