#pragma once
// A credential store in memory for tests of the session logic; `reachable = false` makes every
// call fail as an unreachable store does.

#include <map>
#include <string>
#include <string_view>

#include "core/storage/credential_store.h"

namespace quorinth::testing {

class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialLookup get(std::string_view session) override {
    if (!reachable) return {CredentialLookup::Status::failed, {}, "store unreachable"};
    const auto it = entries.find(std::string(session));
    if (it == entries.end()) return {};
    return {CredentialLookup::Status::found, it->second, {}};
  }
  bool set(std::string_view session, std::string_view secret, std::string& error) override {
    if (!reachable) return fail(error);
    entries[std::string(session)] = std::string(secret);
    return true;
  }
  bool remove(std::string_view session, std::string& error) override {
    if (!reachable) return fail(error);
    entries.erase(std::string(session));
    return true;
  }

  std::map<std::string, std::string> entries;
  bool reachable = true;

 private:
  static bool fail(std::string& error) {
    error = "store unreachable";
    return false;
  }
};

}  // namespace quorinth::testing
