/*
 * Exercises update publishing, with each test getting a fresh temp directory, a new signing key
 * and an "updates" folder. Installer bytes are published and the manifest is read back. Tests
 * check installer and manifest signatures against the public key, refusal of bad versions, file
 * names and application keys, and rejection of damaged or unsigned manifests.
 */
#include "server/updates.h"

#include <gtest/gtest.h>

#include "core/update_manifest.h"
#include "support/temp_dir.h"
#include "wallet/crypto.h"

namespace tovr::server {
namespace {

// Members initialise in declaration order: dir must exist before key and folder take paths in it,
// and create_signing_key runs only once key holds its path.
class UpdatesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string key = dir.file("signing.key");
  std::string folder = dir.file("updates");
  std::string public_key = create_signing_key(key);

  static constexpr const char* kAppKey = "Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0";

  // Writes bytes to a file called name in the temp dir, then publishes that file into folder.
  UpdateInfo publish(const std::string& version, const std::string& name, const std::string& bytes,
                     const std::string& app_key = kAppKey) {
    test::write_file(dir.file(name), bytes);
    return publish_update(folder, key, app_key, version, dir.file(name));
  }
};

TEST_F(UpdatesTest, PublishedInstallerVerifiesAgainstThePublicKey) {
  EXPECT_EQ(public_key.size(), 44u);
  EXPECT_EQ(signing_public_key(key), public_key);
  EXPECT_FALSE(read_published_update(folder));
  // A four-part version is published with only three parts, as the expectation below shows.
  UpdateInfo made = publish("3.1.4.1", "setup-3.run", "the installer");
  EXPECT_EQ(made.version, "3.1.4");
  auto read = read_published_update(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "3.1.4");
  EXPECT_EQ(read->file, "setup-3.run");
  // 13 is the byte length of "the installer".
  EXPECT_EQ(read->size, 13);
  EXPECT_EQ(read->signature, made.signature);
  wallet::Hash sha(wallet::Hash::Mode::Sha256);
  sha.update("the installer");
  EXPECT_EQ(read->sha256, wallet::Hash::hex(sha.final()));
  const std::string bytes = test::read_file(folder + "/setup-3.run");
  EXPECT_TRUE(verify_update_signature(public_key, bytes, read->signature));
  // One appended byte is enough to fail verification.
  EXPECT_FALSE(verify_update_signature(public_key, bytes + "x", read->signature));
  std::string other_key = create_signing_key(dir.file("other.key"));
  EXPECT_FALSE(verify_update_signature(other_key, bytes, read->signature));

  // The manifest signature covers the application key, the version, the digest and the size
  // together; the same digest under any other version, key or size does not verify.
  EXPECT_EQ(read->manifest_signature, made.manifest_signature);
  struct Statement {
    const char* what;
    std::string app_key, version, sha256, size;
    bool verifies;
  };
  // Each row changes one field of the signed statement from the published values; only the
  // unchanged first row verifies.
  const Statement statements[] = {
      {"as published", kAppKey, "3.1.4", read->sha256, "13", true},
      {"another version", kAppKey, "3.1.5", read->sha256, "13", false},
      {"another application", "SomeOtherApplicationKey0000", "3.1.4", read->sha256, "13", false},
      {"another size", kAppKey, "3.1.4", read->sha256, "14", false},
      {"another digest", kAppKey, "3.1.4", std::string(64, '0'), "13", false},
  };
  for (const Statement& st : statements) {
    const std::optional<std::string> text =
        update_manifest_text(st.app_key, st.version, st.sha256, st.size);
    ASSERT_TRUE(text) << st.what;
    EXPECT_EQ(verify_update_signature(public_key, *text, read->manifest_signature), st.verifies)
        << st.what;
  }
  // The manifest signature does not verify over the installer bytes, so the two signatures cannot
  // be swapped.
  EXPECT_FALSE(verify_update_signature(public_key, bytes, read->manifest_signature));

  // A newer publication replaces the manifest; the old installer stays where it was.
  publish("3.2.0", "setup-4.run", "newer installer");
  EXPECT_EQ(read_published_update(folder)->file, "setup-4.run");
}

TEST_F(UpdatesTest, RefusesWhatItCannotPublishSafely) {
  struct Case {
    std::string version, name;
  };
  // Each row breaks one rule: a non-numeric, empty or empty-part version, parts beyond the
  // accepted ranges, the manifest's own name and a hidden name.
  const Case cases[] = {{"1.2.x", "a.run"},       {"", "a.run"},          {"1..2", "a.run"},
                        {"86.0.0", "a.run"},      {"1.10000.0", "a.run"}, {"1.2.5000", "a.run"},
                        {"1.2.3", "latest.json"}, {"1.2.3", ".hidden"}};
  for (const Case& c : cases)
    EXPECT_THROW(publish(c.version, c.name, "x"), UpdateError) << c.version << " " << c.name;
  // No refused publication leaves a manifest behind.
  EXPECT_FALSE(read_published_update(folder));
  EXPECT_THROW(publish_update(folder, dir.file("missing.key"), kAppKey, "1.0.0", dir.file("x")),
               UpdateError);
  // An application key that cannot stand in the signed statement.
  EXPECT_THROW(publish("1.2.3", "a.run", "x", "key\nversion=9.9.9"), UpdateError);
  EXPECT_THROW(create_signing_key(key), UpdateError);  // exists already
  for (const char* name : {"setup.run", "Setup_1.2-3.exe"}) EXPECT_TRUE(is_safe_file_name(name));
  // Refused: empty, hidden, parent-directory, slash, space and percent-escaped names.
  for (const char* name : {"", ".env", "../x", "a/b", "a b", "a%2f"})
    EXPECT_FALSE(is_safe_file_name(name)) << name;
}

TEST_F(UpdatesTest, DamagedOrIncompletePublications) {
  publish("1.0.0", "setup.run", "12345");
  // The installer changed size after publishing: not offered.
  test::write_file(folder + "/setup.run", "1234");
  // A size mismatch yields no update rather than an error.
  EXPECT_FALSE(read_published_update(folder));
  test::write_file(folder + "/latest.json", "{not json");
  // An unparseable manifest throws instead of reading as absent.
  EXPECT_THROW(read_published_update(folder), UpdateError);
  test::write_file(folder + "/latest.json",
                   R"({"version":"1","updated_at":"1","file":"../service.db","size":"1",)"
                   R"("sha256":"","signature":"","manifest_signature":""})");
  // A file entry that leaves the folder is refused with an error.
  EXPECT_THROW(read_published_update(folder), UpdateError);
  // Published before the manifest was signed: not offered until published again.
  test::write_file(folder + "/setup.run", "12345");
  test::write_file(folder + "/latest.json",
                   R"({"version":"1.0.0","updated_at":"1","file":"setup.run","size":"5",)"
                   R"("sha256":"","signature":""})");
  // A manifest lacking manifest_signature throws rather than being offered.
  EXPECT_THROW(read_published_update(folder), UpdateError);
}

}  // namespace
}  // namespace tovr::server
