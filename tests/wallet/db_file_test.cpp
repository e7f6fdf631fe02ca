// Saving and loading wallet.db through the new-copy / old-copy swap.
#include "wallet/db_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file.h"
#include "support/temp_dir.h"
#include "wallet/builtins.h"

namespace tovr::wallet {
namespace {

using tovr::test::TempDir;

const Key kKey = derive_key(u"pass");

DatabaseStore store_with(std::uint32_t version, std::size_t records = 10) {
  DatabaseStore s;
  add_builtins(s);
  s.version = version;
  s.modified = 1'700'000'000 + version;
  for (std::size_t i = 0; i < records; ++i)
    s.list(kRecords, kPending)
        .push_back("1,12,2c,,Record " + std::to_string(i) + ",,v" + std::to_string(version));
  return s;
}

DatabaseStore load(const std::u16string& path) {
  DatabaseStore s;
  load_file(path, kKey, s);
  return s;
}

// Records the steps of a save and fails the one named fail_at with error_number.
class ScriptedSteps : public SaveSteps {
 public:
  std::string fail_at;
  int error_number = EIO;
  std::vector<std::string> log;

  void delete_file(const std::u16string& path, bool ignore_failure) override {
    if (step("delete", ignore_failure)) SaveSteps::delete_file(path, ignore_failure);
  }
  void link_file(const std::u16string& from, const std::u16string& to) override {
    if (step("link")) SaveSteps::link_file(from, to);
  }
  void rename_file(const std::u16string& from, const std::u16string& to) override {
    if (step("rename")) SaveSteps::rename_file(from, to);
  }
  void replace_file(const std::u16string& from, const std::u16string& to) override {
    if (step("replace")) SaveSteps::replace_file(from, to);
  }
  void flush_directory(const std::u16string& folder) override {
    if (step("flush")) SaveSteps::flush_directory(folder);
  }

 private:
  bool step(const std::string& name, bool ignore_failure = false) {
    log.push_back(name);
    if (name != fail_at) return true;
    fail_at.clear();  // fail once; a rollback step of the same kind then works
    if (ignore_failure) return false;
    throw file::FileError(u"step " + std::u16string(name.begin(), name.end()), error_number);
  }
};

TEST(DatabaseFile, FirstSaveCreatesTheFileWithoutOldCopy) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  ScriptedSteps steps;
  save_file(path, kKey, store_with(1), steps);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"rename", "flush"}));
  EXPECT_EQ(load(path), store_with(1));
  EXPECT_FALSE(file::file_exists(path + u"_"));
  EXPECT_FALSE(file::file_exists(path + u"__"));
  struct stat st;
  ASSERT_EQ(::stat(dir.file("wallet.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseFile, SwapOutcomes) {
  struct Case {
    const char* name;
    std::string fail_at;
    int error_number;
    bool throws;
    std::uint32_t version_at_path;  // 1 the previous database, 2 the new one
    bool old_copy_left, new_copy_left;
  };
  const Case cases[] = {
      {"no failure", "", 0, false, 2, false, false},
      {"no hard links: the path moves to the old copy", "link", EPERM, false, 2, false, false},
      {"old copy cannot be made", "link", EACCES, true, 1, false, true},
      {"final rename fails", "replace", EIO, true, 1, false, true},
      {"folder flush fails", "flush", EIO, true, 2, true, false},
      {"deleting a stale old copy fails (ignored)", "delete", EBUSY, false, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::u16string path = dir.file16("wallet.db");
    save_file(path, kKey, store_with(1));
    ScriptedSteps steps;
    steps.fail_at = c.fail_at;
    steps.error_number = c.error_number;
    if (c.throws)
      EXPECT_THROW(save_file(path, kKey, store_with(2), steps), file::FileError);
    else
      EXPECT_NO_THROW(save_file(path, kKey, store_with(2), steps));
    EXPECT_EQ(load(path), store_with(c.version_at_path));
    EXPECT_EQ(file::file_exists(path + u"__"), c.old_copy_left);
    EXPECT_EQ(file::file_exists(path + u"_"), c.new_copy_left);
  }
}

TEST(DatabaseFile, FailedFinalRenameWithoutHardLinksRestoresThePath) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  struct NoLinks : ScriptedSteps {
    void link_file(const std::u16string&, const std::u16string&) override {
      throw file::FileError(u"linking", EPERM);
    }
  } steps;
  steps.fail_at = "replace";
  try {
    save_file(path, kKey, store_with(2), steps);
    FAIL() << "no error";
  } catch (const file::FileError& e) {
    EXPECT_EQ(e.detail(), u"step replace");
  }
  EXPECT_EQ(steps.log, (std::vector<std::string>{"delete", "rename", "replace", "rename"}));
  EXPECT_EQ(load(path), store_with(1));
  EXPECT_FALSE(file::file_exists(path + u"__"));
}

TEST(DatabaseFile, OldCopyThatCannotBeDeletedAfterTheSwapIsAnError) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  struct KeepOldCopy : SaveSteps {
    int deletes = 0;
    void delete_file(const std::u16string& p, bool ignore_failure) override {
      if (++deletes == 2) throw file::FileError(p, EBUSY);
      SaveSteps::delete_file(p, ignore_failure);
    }
  } steps;
  try {
    save_file(path, kKey, store_with(2), steps);
    FAIL() << "no error";
  } catch (const file::FileError& e) {
    EXPECT_EQ(e.detail(), path + u"__");
  }
  EXPECT_EQ(load(path), store_with(2));
  EXPECT_EQ(load(path + u"__"), store_with(1));
}

TEST(DatabaseFile, StaleCopiesAreReplaced) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  tovr::test::write_file(dir.file("wallet.db__"), "stale old copy of an interrupted save");
  tovr::test::write_file(dir.file("wallet.db_"), std::string(100'000, 'n'));
  save_file(path, kKey, store_with(2));
  EXPECT_EQ(load(path), store_with(2));
  EXPECT_FALSE(file::file_exists(path + u"__"));
  EXPECT_FALSE(file::file_exists(path + u"_"));
}

TEST(DatabaseFile, FullDiskLeavesThePreviousDatabase) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  // A file-size limit makes the new copy's writes come up short, as a full disk does.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::u16string detail;
  try {
    save_file(path, kKey, store_with(2, 5000));
  } catch (const file::FileError& e) {
    detail = e.detail();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(detail, u"File::write()");
  EXPECT_EQ(load(path), store_with(1));
}

TEST(DatabaseFile, LoadErrors) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  try {
    load(path);
    FAIL() << "no error";
  } catch (const file::FileError& e) {
    EXPECT_EQ(e.detail(), path);
  }
  save_file(path, kKey, store_with(3, 20'000));
  DatabaseStore s;
  try {
    load_file(path, derive_key(u"wrong"), s);
    FAIL() << "no error";
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"InvalidKey");
  }
  EXPECT_EQ(load(path), store_with(3, 20'000));
}

}  // namespace
}  // namespace tovr::wallet
