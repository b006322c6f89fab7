// minisign's formats against keys and signatures made by the minisign command itself.

#include "core/update/minisign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "minisign_fixture.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace quorinth::testing {
namespace {

class minisign : public ::testing::Test {
 protected:
  minisign() { write_file(file_, "the archive\n"); }

  // The reason verify_file_signature gives, or "verified".
  std::string check(const fs::path& file, const std::string& signature,
                    const std::vector<std::string>& keys) {
    std::atomic<bool> stop{false};
    try {
      verify_file_signature(file, signature, keys, 1 << 20, stop);
    } catch (const MinisignError& e) {
      return e.what();
    }
    return "verified";
  }

  TempDir dir_;
  MinisignKeys keys_{dir_ / "keys"};
  MinisignKeys other_{dir_ / "other"};
  const fs::path file_ = dir_ / "update.zip";
};

TEST_F(minisign, both_forms_made_by_minisign_verify_and_name_the_key_as_minisign_does) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const std::string signature =
        read_file(keys_.sign(file_, legacy, "timestamp:1 file:update.zip"));
    const MinisignSignature parsed = parse_minisign_signature(signature);
    EXPECT_EQ(parsed.prehashed, !legacy);
    EXPECT_EQ(parsed.trusted_comment, "timestamp:1 file:update.zip");
    const MinisignPublicKey key = parse_minisign_public_key(keys_.public_key());
    EXPECT_EQ(parsed.key_id, key.key_id);
    // The public key file names its key id the same way.
    EXPECT_NE(read_file(keys_.public_file()).find(minisign_key_id_text(key.key_id)),
              std::string::npos);
    EXPECT_EQ(parse_minisign_public_key(read_file(keys_.public_file())).key, key.key);
    EXPECT_EQ(check(file_, signature, {keys_.public_key()}), "verified");
    // Among several keys, the one with the signature's id is used; one that does not parse
    // is passed over.
    EXPECT_EQ(check(file_, signature, {"RWQ", other_.public_key(), keys_.public_key()}),
              "verified");
  }
}

TEST_F(minisign, refuses_what_was_changed_or_signed_by_another_key) {
  const std::string signature = read_file(keys_.sign(file_));
  const MinisignPublicKey key = parse_minisign_public_key(keys_.public_key());
  EXPECT_EQ(check(file_, signature, {}), "no update public key is configured");
  EXPECT_EQ(check(file_, signature, {other_.public_key()}).substr(0, 48),
            "no configured public key has the signature's key");

  // Another key given the signature's id: its Ed25519 check fails.
  MinisignPublicKey impostor = parse_minisign_public_key(other_.public_key());
  impostor.key_id = key.key_id;
  EXPECT_THROW(verify_minisign(parse_minisign_signature(signature), impostor, "the archive\n"),
               MinisignError);

  const fs::path changed = dir_ / "changed.zip";
  write_file(changed, "the archive!\n");
  EXPECT_EQ(check(changed, signature, {keys_.public_key()}),
            "the signature does not match the file");

  // The trusted comment is signed too, so it cannot be edited or taken from another file.
  std::string edited = signature;
  edited.replace(edited.find("trusted comment: release"), 24, "trusted comment: Release");
  EXPECT_EQ(check(file_, edited, {keys_.public_key()}),
            "the trusted comment's signature does not match");
  const fs::path second = dir_ / "second.zip";
  write_file(second, "another\n");
  const auto other_lines = read_file(keys_.sign(second, false, "other file"));
  std::string mixed = signature;
  const auto comment_at = mixed.find("\ntrusted comment: ");
  mixed = mixed.substr(0, comment_at) + other_lines.substr(other_lines.find("\ntrusted comment: "));
  EXPECT_EQ(check(file_, mixed, {keys_.public_key()}),
            "the trusted comment's signature does not match");
}

TEST(minisign_formats, refuse_anything_but_their_exact_shape) {
  const std::string key = "RWTdq7GRa4RldRJkxmDuDajjIBh1irM3WTml9gFb1xu8RntILBv7+I9J";
  EXPECT_NO_THROW(parse_minisign_public_key(key));
  EXPECT_NO_THROW(parse_minisign_public_key("  " + key + " \r\n"));
  EXPECT_NO_THROW(parse_minisign_public_key("untrusted comment: x\n" + key + "\n"));
  const std::vector<std::string> bad_keys = {
      "",
      key.substr(0, key.size() - 1),
      key + "A",
      "RWTdq7GRa4RldRJkxmDuDajjIBh1irM3WTml9gFb1xu8RntILBv7+I9*",
      // Right length, but another algorithm than "Ed".
      "U2Tdq7GRa4RldRJkxmDuDajjIBh1irM3WTml9gFb1xu8RntILBv7+I9J",
      "comment\n" + key,
      "untrusted comment: a\n" + key + "\n" + key,
  };
  for (const auto& text : bad_keys) {
    EXPECT_THROW(parse_minisign_public_key(text), MinisignError) << text;
  }

  const std::string sig =
      "RUTdq7GRa4RldXjmeTPf4NvtAPi0nTunCW6fo6r/9hVrlrJgKw12vC1TkH6c02GMXWZpaECSInUeoao27gly0HH8zck"
      "ZHrMlGgM=";
  const std::string global =
      "RfhB8BikOUzlvrfYVxbMPcpawzW4dLMRvMmT9qimg3LZhdPEMJGHeFIBi1KEU35kF0YBXTvr65vcCOYyFVAVAw==";
  const std::string good =
      "untrusted comment: u\n" + sig + "\ntrusted comment: trusted text\n" + global + "\n";
  const MinisignSignature parsed = parse_minisign_signature(good);
  EXPECT_TRUE(parsed.prehashed);
  EXPECT_EQ(parsed.trusted_comment, "trusted text");
  EXPECT_EQ(minisign_key_id_text(parsed.key_id), "7565846B91B1ABDD");
  // One key in sixteen has a zero first digit, which minisign leaves out.
  EXPECT_EQ(minisign_key_id_text({0x17, 0x2A, 0xD2, 0x39, 0xDD, 0x43, 0x62, 0x0C}),
            "C6243DD39D22A17");
  EXPECT_EQ(minisign_key_id_text({}), "0");
  const std::vector<std::string> bad_signatures = {
      "",
      "untrusted comment: u\n" + sig + "\ntrusted comment: t\n",
      "comment: u\n" + sig + "\ntrusted comment: t\n" + global,
      "untrusted comment: u\n" + sig + "\ncomment: t\n" + global,
      "untrusted comment: u\n" + sig + "\ntrusted comment: t\n" + global + "\nmore",
      "untrusted comment: u\n" + sig.substr(1) + "\ntrusted comment: t\n" + global,
      "untrusted comment: u\n" + sig + "\ntrusted comment: t\n" + global.substr(4),
      // Another algorithm than "Ed" or "ED".
      "untrusted comment: u\nU2" + sig.substr(2) + "\ntrusted comment: t\n" + global,
      "untrusted comment: " + std::string(MINISIGN_SIGNATURE_MAX_BYTES, 'x') + "\n" + sig +
          "\ntrusted comment: t\n" + global,
  };
  for (const auto& text : bad_signatures) {
    EXPECT_THROW(parse_minisign_signature(text), MinisignError) << text.substr(0, 80);
  }
}

TEST_F(minisign, hashing_gives_up_once_stopped) {
  std::atomic<bool> stop{true};
  EXPECT_THROW(blake2b512_of_file(file_, stop), MinisignError);
  stop = false;
  // BLAKE2b-512 of "the archive\n", as b2sum gives it.
  const auto hash = blake2b512_of_file(file_, stop);
  const auto b2sum = run_capture({"b2sum", file_.string()});
  ASSERT_TRUE(b2sum && b2sum->exit_status == 0);
  std::string hex;
  char two[3];
  for (const auto byte : hash) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  EXPECT_EQ(b2sum->output.substr(0, 128), hex);
}

}  // namespace
}  // namespace quorinth::testing
