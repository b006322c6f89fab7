#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quorinth {
namespace {

using Status = CredentialLookup::Status;

// Runs inside its own D-Bus session with an unlocked keyring (see with_keyring.sh).
TEST(SystemCredentialStore, reports_an_unreachable_store_without_the_secret) {
  auto store = platform::make_credential_store();
  const char* real = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(real, nullptr) << "run under with_keyring.sh";
  const std::string saved = real;
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorinth-no-bus", 1);
  const auto lookup = store->get("Main");
  std::string error;
  const bool stored = store->set("Main", "connect me hunter2", error);
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);

  EXPECT_EQ(lookup.status, Status::failed);
  EXPECT_FALSE(lookup.error.empty());
  EXPECT_FALSE(stored);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
}

TEST(SystemCredentialStore, keeps_replaces_and_removes_one_entry_per_session) {
  auto store = platform::make_credential_store();
  std::string error;
  EXPECT_EQ(store->get("Main").status, Status::absent);

  ASSERT_TRUE(store->set("Main", "connect me pw", error)) << error;
  ASSERT_TRUE(store->set("Main", "connect me n\xC3\xA9w pw", error)) << error;
  ASSERT_TRUE(store->set("Caf\xC3\xA9 Two", "connect other pw", error)) << error;
  const auto main = store->get("Main");
  EXPECT_EQ(main.status, Status::found);
  EXPECT_EQ(main.secret, "connect me n\xC3\xA9w pw");
  EXPECT_EQ(store->get("Caf\xC3\xA9 Two").secret, "connect other pw");

  EXPECT_TRUE(store->remove("Main", error)) << error;
  EXPECT_TRUE(store->remove("Main", error)) << error;
  EXPECT_EQ(store->get("Main").status, Status::absent);
  EXPECT_EQ(store->get("Caf\xC3\xA9 Two").status, Status::found);

  // A name that cannot travel over D-Bus is refused rather than sent.
  EXPECT_EQ(store->get("bad\xFF").status, Status::failed);
}

}  // namespace
}  // namespace quorinth
