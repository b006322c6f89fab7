#pragma once
// What the Windows test programs share: where the running program and its stand-ins are, and
// the registry's classes root, where the stand-ins are registered for the whole prefix.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace quorinth::testing {

inline std::filesystem::path own_executable() {
  wchar_t buffer[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(buffer);
}

// The stand-ins the build puts beside the test programs.
inline std::filesystem::path fakes_folder() { return own_executable().parent_path() / "fakes"; }

// Sets a value (the key's default one when `name` is null) under HKEY_CLASSES_ROOT.
inline void set_class_value(const std::wstring& key, const std::wstring& value,
                            const wchar_t* name = nullptr) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(), bytes),
            ERROR_SUCCESS)
      << "cannot write HKCR\\" << std::filesystem::path(key).string();
}

}  // namespace quorinth::testing
