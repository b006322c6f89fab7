#pragma once
// The operating system's per-user secret store as the session code sees it. The log-in line of
// a session lives there, one entry per session identifier, so that no session file ever holds
// it in the clear. Each platform supplies an implementation; calls may block for a moment on
// the store and are made from the interface thread. Nothing here ever logs or returns a secret
// inside an error text.

#include <memory>
#include <string>
#include <string_view>

namespace quorinth {

struct CredentialLookup {
  enum class Status {
    found,   // `secret` holds the entry
    absent,  // the store answered and has no entry for the session
    failed,  // the store could not be asked; `error` says why
  };
  Status status = Status::absent;
  std::string secret;
  std::string error;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  virtual CredentialLookup get(std::string_view session) = 0;
  // Creates or replaces the session's entry; false with `error` set when the store refused.
  virtual bool set(std::string_view session, std::string_view secret, std::string& error) = 0;
  // Removing an entry that does not exist succeeds.
  virtual bool remove(std::string_view session, std::string& error) = 0;
};

// For a system that has no store the client knows: every call fails, so a log-in line stays in
// memory for the run and the failure is logged.
class UnavailableCredentialStore final : public CredentialStore {
 public:
  explicit UnavailableCredentialStore(std::string reason) : reason_(std::move(reason)) {}

  CredentialLookup get(std::string_view) override {
    return {CredentialLookup::Status::failed, {}, reason_};
  }
  bool set(std::string_view, std::string_view, std::string& error) override {
    error = reason_;
    return false;
  }
  bool remove(std::string_view, std::string& error) override {
    error = reason_;
    return false;
  }

 private:
  std::string reason_;
};

}  // namespace quorinth
