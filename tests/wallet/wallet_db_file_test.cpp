// The database reaching the disk: create, open, save, master-password change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/errors.h"
#include "core/file.h"
#include "support/temp_dir.h"
#include "wallet/crypto.h"
#include "wallet/record.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {
namespace {

struct DiskWallet : ::testing::Test {
  test::TempDir dir;
  std::u16string path = dir.file16("wallet.db");
};

TEST_F(DiskWallet, CreateSavesAndOpenReadsBack) {
  {
    Ref<WalletDB> db = make_ref<WalletDB>();
    db->create(path, u"master");
    EXPECT_FALSE(db->is_dirty());
    struct stat st;
    ASSERT_EQ(::stat(dir.file("wallet.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Ref<Record> r = db->new_record(18);
    r->set_name(u"Mail");
    r->set_value(1, u"s3cret,\\pass");
    r->commit();
    EXPECT_TRUE(db->is_dirty());
    db->save();
    EXPECT_FALSE(db->is_dirty());
  }
  Ref<WalletDB> db = make_ref<WalletDB>();
  db->open(path, u"master");
  EXPECT_FALSE(db->no_database());
  EXPECT_EQ(db->type_count(), 18u);
  ASSERT_EQ(db->record_count(), 7u);
  Ref<Record> r = db->get_record(db->ids(kRecords).back());
  EXPECT_EQ(r->name(), u"Mail");
  EXPECT_EQ(r->value(1), u"s3cret,\\pass");
  EXPECT_EQ(db->key(), derive_key(u"master"));
}

TEST_F(DiskWallet, WrongPasswordLeavesNoDatabase) {
  make_ref<WalletDB>()->create(path, u"master");
  Ref<WalletDB> db = make_ref<WalletDB>();
  try {
    db->open(path, u"guess");
    FAIL();
  } catch (const WalletError& e) {
    EXPECT_EQ(e.full_text(), u"Incorrect Master Password");
  }
  EXPECT_TRUE(db->no_database());
  EXPECT_TRUE(db->path().empty());
  db->save();  // nothing to write without a path
  db->open(path, u"master");
  EXPECT_EQ(db->record_count(), 6u);
}

TEST_F(DiskWallet, MissingAndDamagedFiles) {
  Ref<WalletDB> db = make_ref<WalletDB>();
  EXPECT_THROW(db->open(path, u"x"), file::FileError);
  make_ref<WalletDB>()->create(path, u"master");
  std::string bytes = test::read_file(dir.file("wallet.db"));
  test::write_file(dir.file("wallet.db"), bytes.substr(0, 10));
  try {
    db->open(path, u"master");
    FAIL();
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"InvalidDatabase");
  }
  EXPECT_TRUE(db->no_database());
}

// The format version of the file (bytes 4 and 5, outside the encryption).
int format_version(const std::string& file) {
  const std::string bytes = test::read_file(file);
  return static_cast<unsigned char>(bytes.at(4)) | static_cast<unsigned char>(bytes.at(5)) << 8;
}

TEST_F(DiskWallet, PasswordChangeKeepsThePreviousKeyInTheFileUntilForgotten) {
  Ref<WalletDB> db = make_ref<WalletDB>();
  db->create(path, u"old");
  std::uint32_t version = db->store().version;
  EXPECT_FALSE(db->change_password(u"wrong", u"new", true));
  EXPECT_EQ(db->store().version, version);
  ASSERT_TRUE(db->change_password(u"old", u"new", true));
  EXPECT_EQ(db->store().version, version + 1);
  ASSERT_NE(db->previous_key(), nullptr);
  EXPECT_EQ(*db->previous_key(), derive_key(u"old"));
  EXPECT_FALSE(db->is_dirty());

  // Another process (the next command, the next run) still knows the key the account's copy is
  // under; the file is written as format 18 only while it carries one.
  Ref<WalletDB> other = make_ref<WalletDB>();
  EXPECT_THROW(other->open(path, u"old"), WalletError);
  other->open(path, u"new");
  EXPECT_EQ(other->store().version, version + 1);
  ASSERT_NE(other->previous_key(), nullptr);
  EXPECT_EQ(*other->previous_key(), derive_key(u"old"));
  EXPECT_EQ(format_version(dir.file("wallet.db")), 18);

  // A second change before the copy was synced keeps the key the copy is under.
  ASSERT_TRUE(other->change_password(u"new", u"newer", true));
  EXPECT_EQ(*other->previous_key(), derive_key(u"old"));

  // Forgotten after a completed sync: the next save writes the file without it.
  other->forget_previous_key();
  EXPECT_TRUE(other->is_dirty());
  other->save();
  Ref<WalletDB> third = make_ref<WalletDB>();
  third->open(path, u"newer");
  EXPECT_EQ(third->previous_key(), nullptr);
  EXPECT_EQ(format_version(dir.file("wallet.db")), 17);
}

TEST_F(DiskWallet, ClearToDefaultsKeepsPathAndKey) {
  Ref<WalletDB> db = make_ref<WalletDB>();
  db->create(path, u"master");
  Ref<Record> r = db->new_record(13);
  r->set_name(u"note");
  r->commit();
  db->clear_to_defaults();
  EXPECT_FALSE(db->is_dirty());
  Ref<WalletDB> again = make_ref<WalletDB>();
  again->open(path, u"master");
  EXPECT_EQ(again->record_count(), 6u);
}

}  // namespace
}  // namespace tovr::wallet
