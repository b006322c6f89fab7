// Windows' own verdict on a server's chain, asked when OpenSSL cannot find an issuer. The
// client copies the system's root store once; a root Windows adds later (it fetches missing
// ones while building a chain) is only known to the system. Here the test authority's root
// enters the store after the copy, as such a root would. Wine's chain engine reads the root
// store once, when it builds its first chain, so the root goes in before any chain is built.
// The authorities come from make_test_pki.sh, run by CTest first.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/system_trust_windows.h"
#include "test_program.h"

namespace quorinth::platform::windows {
namespace {

namespace fs = std::filesystem;

fs::path pki_folder() { return quorinth::testing::own_executable().parent_path() / "tls"; }

DerCertificate read_der(const std::string& name) {
  std::ifstream in(pki_folder() / (name + ".der"), std::ios::binary);
  return DerCertificate(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class chain_verification : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(pki_folder() / "server.der")) {
      GTEST_SKIP() << "no test authority: CTest makes it (windows_test_pki) before this program";
    }
    root_ = read_der("root");
    intermediate_ = read_der("intermediate");
    server_ = read_der("server");
  }

  // The root stays: Wine deletes nothing from the user's root store, and a fresh authority is
  // made for every run.
  void add_root() {
    ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"ROOT", root_.data(),
                                                        static_cast<DWORD>(root_.size())));
  }

  DerCertificate root_, intermediate_, server_;
};

TEST_F(chain_verification, trusts_a_root_the_system_has_and_the_copy_has_not) {
  const auto copy = read_root_store();
  EXPECT_EQ(std::find(copy.begin(), copy.end(), root_), copy.end());
  add_root();
  const std::vector<DerCertificate> sent{server_, intermediate_};
  const auto verdict = verify_server_chain(sent, "quorinth.test");
  EXPECT_TRUE(verdict.trusted) << verdict.reason;
  // Wine's SSL policy matches no IP address entries, so a server reached by its address is not
  // shown here.
}

TEST_F(chain_verification, holds_the_server_to_its_name_a_whole_chain_and_a_trusted_root) {
  add_root();
  const std::vector<DerCertificate> sent{server_, intermediate_};
  const auto other = verify_server_chain(sent, "other.test");
  EXPECT_FALSE(other.trusted);
  EXPECT_NE(other.reason.find("0x800B010F"), std::string::npos) << other.reason;  // name

  // Without the intermediate, and with no network to fetch it from, nothing links the server
  // to the root.
  const auto partial = verify_server_chain({server_}, "quorinth.test");
  EXPECT_FALSE(partial.trusted);
  EXPECT_FALSE(partial.reason.empty());

  const auto rogue = verify_server_chain({read_der("rogue")}, "quorinth.test");
  EXPECT_FALSE(rogue.trusted);
  EXPECT_FALSE(rogue.reason.empty());

  EXPECT_FALSE(verify_server_chain({}, "quorinth.test").trusted);
  EXPECT_FALSE(verify_server_chain({{0x30, 0x01}}, "quorinth.test").trusted);
}

}  // namespace
}  // namespace quorinth::platform::windows
