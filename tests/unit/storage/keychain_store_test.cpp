#include "core/storage/keychain_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorinth {
namespace {

// The Keychain as the store sees it: items by service and account, and a status to answer
// instead of the real one.
class FakeKeychain final : public KeychainCalls {
 public:
  struct State {
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::vector<std::string> calls;
    std::optional<std::int32_t> fail_with;
    bool match_without_data = false;
  };
  explicit FakeKeychain(State& state) : s_(state) {}

  Match copy_matching(std::string_view service, std::string_view account) override {
    s_.calls.push_back("copy " + std::string(account));
    if (s_.fail_with) return {*s_.fail_with, std::nullopt};
    const auto it = s_.items.find({std::string(service), std::string(account)});
    if (it == s_.items.end()) return {KEYCHAIN_ITEM_NOT_FOUND, std::nullopt};
    if (s_.match_without_data) return {KEYCHAIN_SUCCESS, std::nullopt};
    return {KEYCHAIN_SUCCESS, it->second};
  }
  std::int32_t update(std::string_view service, std::string_view account,
                      std::string_view data) override {
    s_.calls.push_back("update " + std::string(account));
    if (s_.fail_with) return *s_.fail_with;
    const auto it = s_.items.find({std::string(service), std::string(account)});
    if (it == s_.items.end()) return KEYCHAIN_ITEM_NOT_FOUND;
    it->second = data;
    return KEYCHAIN_SUCCESS;
  }
  std::int32_t add(std::string_view service, std::string_view account,
                   std::string_view data) override {
    s_.calls.push_back("add " + std::string(account));
    s_.items[{std::string(service), std::string(account)}] = data;
    return KEYCHAIN_SUCCESS;
  }
  std::int32_t remove(std::string_view service, std::string_view account) override {
    s_.calls.push_back("delete " + std::string(account));
    if (s_.fail_with) return *s_.fail_with;
    return s_.items.erase({std::string(service), std::string(account)}) ? KEYCHAIN_SUCCESS
                                                                        : KEYCHAIN_ITEM_NOT_FOUND;
  }
  std::string message_for(std::int32_t status) override {
    return status == -25308 ? "User interaction is not allowed." : "";
  }

 private:
  State& s_;
};

TEST(KeychainStore, keeps_one_item_per_session_under_the_client_service) {
  FakeKeychain::State keychain;
  auto store = make_keychain_store(std::make_unique<FakeKeychain>(keychain));
  EXPECT_EQ(store->get("Main").status, CredentialLookup::Status::absent);

  std::string error;
  ASSERT_TRUE(store->set("Main", "connect ann secret", error));
  EXPECT_EQ(keychain.calls, (std::vector<std::string>{"copy Main", "update Main", "add Main"}));
  EXPECT_EQ(keychain.items.count({"Quorinth", "Main"}), 1u);
  ASSERT_TRUE(store->set("Main", "connect ann other", error));
  EXPECT_EQ(keychain.calls.back(), "update Main") << "an existing item is changed in place";

  const auto found = store->get("Main");
  EXPECT_EQ(found.status, CredentialLookup::Status::found);
  EXPECT_EQ(found.secret, "connect ann other");

  EXPECT_TRUE(store->remove("Main", error));
  EXPECT_TRUE(store->remove("Main", error)) << "removing what is not there succeeds";
  EXPECT_EQ(store->get("Main").status, CredentialLookup::Status::absent);
}

TEST(KeychainStore, a_refusing_keychain_fails_with_its_code_and_words_only) {
  FakeKeychain::State keychain;
  keychain.items[{"Quorinth", "Main"}] = "connect ann secret";
  keychain.fail_with = -25308;
  auto store = make_keychain_store(std::make_unique<FakeKeychain>(keychain));
  const auto lookup = store->get("Main");
  EXPECT_EQ(lookup.status, CredentialLookup::Status::failed);
  EXPECT_EQ(lookup.error, "Keychain error -25308: User interaction is not allowed.");
  std::string error;
  EXPECT_FALSE(store->set("Main", "connect ann new", error));
  EXPECT_EQ(error, "Keychain error -25308: User interaction is not allowed.");
  EXPECT_FALSE(store->remove("Main", error));
  EXPECT_EQ(keychain.items.at({"Quorinth", "Main"}), "connect ann secret");

  keychain.fail_with = -34018;
  EXPECT_EQ(store->get("Main").error, "Keychain error -34018");

  keychain.fail_with.reset();
  keychain.match_without_data = true;
  const auto empty = store->get("Main");
  EXPECT_EQ(empty.status, CredentialLookup::Status::failed);
  EXPECT_EQ(empty.error.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quorinth
