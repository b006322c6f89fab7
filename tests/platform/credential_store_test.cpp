#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quorinth {
namespace {

using Status = CredentialLookup::Status;

// CTest runs this one alone with a session bus address that leads nowhere: a process keeps
// its first bus connection, so the two cases cannot share one.
TEST(SystemCredentialStore, reports_an_unreachable_store_without_the_secret) {
  if (std::getenv("QUORINTH_TEST_NO_SECRET_SERVICE") == nullptr) {
    GTEST_SKIP() << "needs a session without a Secret Service";
  }
  auto store = platform::make_credential_store();
  const auto lookup = store->get("Main");
  EXPECT_EQ(lookup.status, Status::failed);
  EXPECT_FALSE(lookup.error.empty());
  std::string error;
  EXPECT_FALSE(store->set("Main", "connect me hunter2", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  EXPECT_FALSE(store->remove("Main", error));
}

// Runs inside its own D-Bus session with an unlocked keyring (see with_keyring.sh).
TEST(SystemCredentialStore, keeps_replaces_and_removes_one_entry_per_session) {
  auto store = platform::make_credential_store();
  std::string error;
  const auto nothing = store->get("Main");
  EXPECT_EQ(nothing.status, Status::absent) << nothing.error;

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
