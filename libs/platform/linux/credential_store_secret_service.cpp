#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"

namespace quorinth::platform {
namespace {

constexpr const char* kApplication = "quorinth";

// Built once and kept for the life of the process, as libsecret expects of a schema.
const SecretSchema* session_schema() {
  static SecretSchema* schema = secret_schema_new(
      "game.quorinth.SessionLogin", SECRET_SCHEMA_NONE, "application",
      SECRET_SCHEMA_ATTRIBUTE_STRING, "session", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message
                                                                   : "unknown Secret Service error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// D-Bus carries attributes as UTF-8; a session file name that is not would abort the call.
bool usable_name(const std::string& session, std::string& error) {
  if (g_utf8_validate(session.data(), static_cast<gssize>(session.size()), nullptr)) return true;
  error = "session name is not valid UTF-8";
  return false;
}

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialLookup get(std::string_view session_view) override {
    const std::string session(session_view);
    CredentialLookup out;
    if (!usable_name(session, out.error)) {
      out.status = CredentialLookup::Status::failed;
      return out;
    }
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(session_schema(), nullptr, &error, "application",
                                                kApplication, "session", session.c_str(), nullptr);
    if (error != nullptr) {
      out.status = CredentialLookup::Status::failed;
      out.error = take_error(error);
      if (secret != nullptr) secret_password_free(secret);
      return out;
    }
    if (secret == nullptr) return out;
    out.status = CredentialLookup::Status::found;
    out.secret = secret;
    secret_password_free(secret);  // wipes the copy libsecret handed out
    return out;
  }

  bool set(std::string_view session_view, std::string_view secret_view,
           std::string& message) override {
    const std::string session(session_view);
    const std::string secret(secret_view);
    if (!usable_name(session, message)) return false;
    const std::string label = "Quorinth log-in line (" + session + ")";
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        session_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
        "application", kApplication, "session", session.c_str(), nullptr);
    if (stored && error == nullptr) return true;
    message = take_error(error);
    return false;
  }

  bool remove(std::string_view session_view, std::string& message) override {
    const std::string session(session_view);
    if (!usable_name(session, message)) return false;
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    secret_password_clear_sync(session_schema(), nullptr, &error, "application", kApplication,
                               "session", session.c_str(), nullptr);
    if (error == nullptr) return true;
    message = take_error(error);
    return false;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace quorinth::platform
