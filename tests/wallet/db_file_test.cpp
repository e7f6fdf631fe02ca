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
#include "wallet/wallet_db.h"

namespace tovr::wallet {
namespace {

using tovr::test::TempDir;

// Every save and load in this file uses this one key, unless a test derives a wrong one.
const Key kKey = derive_key(u"pass");

// Each store gets `records` pending record lines that name its version, and modified is set from
// the version (version 2 gives 1 700 000 002). Equal stores therefore show which save's content
// survived.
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
  // Returns false only for a failing step with ignore_failure set, which skips the real call. Any
  // other failure throws a FileError with detail "step <name>" and error_number.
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
  // With no file at the path yet, a save renames the new copy into place and flushes the folder;
  // there is no delete, link or replace.
  EXPECT_EQ(steps.log, (std::vector<std::string>{"rename", "flush"}));
  EXPECT_EQ(load(path), store_with(1));
  EXPECT_FALSE(file::file_exists(path + u"_"));
  EXPECT_FALSE(file::file_exists(path + u"__"));
  struct stat st;
  ASSERT_EQ(::stat(dir.file("wallet.db").c_str(), &st), 0);
  // The saved file is readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case starts from version 1 saved normally, then saves version 2 with one failing step. For
// example, link failing with EPERM counts as having no hard links and the save still succeeds,
// while EACCES throws and leaves version 1 plus the new copy.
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
      {"no hard links: the new copy replaces the path", "link", EPERM, false, 2, false, false},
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

TEST(DatabaseFile, FailedFinalRenameWithoutHardLinksLeavesThePathAlone) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  // This link override never calls step(), so "link" never appears in the log.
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
  // The path is never moved away, so nothing has to be moved back.
  EXPECT_EQ(steps.log, (std::vector<std::string>{"delete", "replace"}));
  EXPECT_EQ(load(path), store_with(1));
  EXPECT_FALSE(file::file_exists(path + u"__"));
}

// The process dies at one step of a save: that step and every later one never happen.
struct Crash {};
// Counts every save step. Step number crash_at throws Crash before the real operation, and that
// operation and every later one are skipped.
class CrashingSteps : public SaveSteps {
 public:
  CrashingSteps(int crash_at, bool hard_links) : crash_at_(crash_at), hard_links_(hard_links) {}
  bool crashed() const { return step_ >= crash_at_; }

  void delete_file(const std::u16string& path, bool ignore_failure) override {
    step();
    SaveSteps::delete_file(path, ignore_failure);
  }
  void link_file(const std::u16string& from, const std::u16string& to) override {
    step();
    // Without hard links, linking fails with EPERM, as on a file system that has none.
    if (!hard_links_) throw file::FileError(u"linking", EPERM);
    SaveSteps::link_file(from, to);
  }
  void rename_file(const std::u16string& from, const std::u16string& to) override {
    step();
    SaveSteps::rename_file(from, to);
  }
  void replace_file(const std::u16string& from, const std::u16string& to) override {
    step();
    SaveSteps::replace_file(from, to);
  }
  void flush_directory(const std::u16string& folder) override {
    step();
    SaveSteps::flush_directory(folder);
  }

 private:
  void step() {
    // The pre-increment means crash_at 1 stops the very first step.
    if (++step_ >= crash_at_) throw Crash{};
  }
  int crash_at_;
  bool hard_links_;
  int step_ = 0;
};

TEST(DatabaseFile, ACrashAtAnyStepLeavesTheWalletToOpen) {
  for (bool hard_links : {true, false}) {
    // crash_at grows until a save completes without reaching it, so every step of the save is cut
    // once; then the wallet must hold version 2.
    for (int crash_at = 1;; ++crash_at) {
      SCOPED_TRACE((hard_links ? "hard links, crash at step " : "no hard links, crash at step ") +
                   std::to_string(crash_at));
      TempDir dir;
      const std::u16string path = dir.file16("wallet.db");
      save_file(path, kKey, store_with(1));
      CrashingSteps steps(crash_at, hard_links);
      try {
        save_file(path, kKey, store_with(2), steps);
      } catch (const Crash&) {
      }

      // The next start opens the previous or the new database.
      Ref<WalletDB> db = make_ref<WalletDB>();
      // Opens through WalletDB with the password, as the next start of the program would.
      ASSERT_NO_THROW(db->open(path, u"pass"));
      const std::uint32_t version = db->store().version;
      EXPECT_TRUE(version == 1 || version == 2) << version;
      EXPECT_EQ(db->store(), store_with(version));
      EXPECT_TRUE(file::file_exists(path));
      if (!steps.crashed()) {
        EXPECT_EQ(version, 2u);
        break;
      }
    }
  }
}

// A leftover new copy that anyone may read does not make the saved file readable by others. A
// symbolic link under the new copy's name is not written through: its target is unchanged and the
// path ends up a regular 0600 file.
TEST(DatabaseFile, TheNewCopyIsMadeAfreshEveryTime) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  // A leftover new copy that anybody may read, then a symbolic link in its place.
  tovr::test::write_file(dir.file("wallet.db_"), "leftover");
  ASSERT_EQ(::chmod(dir.file("wallet.db_").c_str(), 0666), 0);
  save_file(path, kKey, store_with(2));
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("wallet.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  tovr::test::write_file(dir.file("elsewhere"), "not the wallet's");
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("wallet.db_").c_str()), 0);
  save_file(path, kKey, store_with(3));
  EXPECT_EQ(tovr::test::read_file(dir.file("elsewhere")), "not the wallet's");
  ASSERT_EQ(::lstat(dir.file("wallet.db").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load(path), store_with(3));
}

// Each case has no file at the path and sets up copies under the new-copy name _ and the old-copy
// name __; loading must pick the newest copy that opens.
TEST(DatabaseFile, AMissingPathIsRestoredFromTheNewestCopyThatOpens) {
  enum Copy { kNone, kPartial, kVersion2, kVersion3 };
  struct Case {
    const char* what;
    Copy new_copy, old_copy;
    std::uint32_t opened;  // 0: fails
    const char16_t* error_code;
  };
  const Case cases[] = {
      {"no copies", kNone, kNone, 0, u"0x00000002"},
      {"only the old copy", kNone, kVersion2, 2, nullptr},
      {"only the new copy", kVersion3, kNone, 3, nullptr},
      {"both: the newer", kVersion3, kVersion2, 3, nullptr},
      {"both, the old one newer", kVersion2, kVersion3, 3, nullptr},
      {"a partial new copy and the old copy", kPartial, kVersion2, 2, nullptr},
      {"only a partial copy", kPartial, kNone, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::u16string path = dir.file16("wallet.db");
    // The copy is written by save_file under a scratch name and renamed into place. kPartial keeps
    // only the first half of its bytes.
    auto make = [&](Copy copy, const std::string& name) {
      if (copy == kNone) return;
      save_file(dir.file16("scratch"), kKey, store_with(copy == kVersion3 ? 3 : 2, 200));
      if (copy == kPartial) {
        const std::string bytes = tovr::test::read_file(dir.file("scratch"));
        tovr::test::write_file(dir.file("scratch"), bytes.substr(0, bytes.size() / 2));
      }
      ASSERT_EQ(::rename(dir.file("scratch").c_str(), dir.file(name).c_str()), 0);
    };
    make(c.new_copy, "wallet.db_");
    make(c.old_copy, "wallet.db__");

    // Any copy counts as a database being present, even with the path itself missing.
    EXPECT_EQ(database_file_present(path), c.new_copy != kNone || c.old_copy != kNone);
    if (c.opened == 0) {
      try {
        load(path);
        ADD_FAILURE() << "opened";
      } catch (const Exception& e) {
        if (c.error_code) {
          EXPECT_EQ(e.code(), c.error_code);
        }
      }
      // A failed load does not create the path.
      EXPECT_FALSE(file::file_exists(path));
      continue;
    }
    EXPECT_EQ(load(path), store_with(c.opened, 200));
    // The second load reads the restored path, not a copy.
    EXPECT_EQ(load(path), store_with(c.opened, 200));  // now from the path itself
    // The copy that was not taken stays until a save replaces it.
    const bool other_left = c.new_copy != kNone && c.old_copy != kNone;
    EXPECT_EQ(file::file_exists(path + u"_") + file::file_exists(path + u"__"), other_left ? 1 : 0);

    // A wrong password finds nothing to restore and changes nothing.
    TempDir again;
    const std::u16string other = again.file16("wallet.db");
    save_file(other, kKey, store_with(2));
    ASSERT_EQ(::rename(again.file("wallet.db").c_str(), again.file("wallet.db__").c_str()), 0);
    DatabaseStore ignored;
    try {
      load_file(other, derive_key(u"wrong"), ignored);
      ADD_FAILURE() << "opened with a wrong password";
    } catch (const WalletError& e) {
      EXPECT_EQ(e.code(), u"InvalidKey");
    }
    EXPECT_TRUE(file::file_exists(other + u"__"));
  }
}

TEST(DatabaseFile, OldCopyThatCannotBeDeletedAfterTheSwapIsAnError) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.db");
  save_file(path, kKey, store_with(1));
  struct KeepOldCopy : SaveSteps {
    int deletes = 0;
    void delete_file(const std::u16string& p, bool ignore_failure) override {
      // The first delete succeeds; the second one, which removes the old copy after the swap,
      // fails with EBUSY.
      if (++deletes == 2) throw file::FileError(p, EBUSY);
      SaveSteps::delete_file(p, ignore_failure);
    }
  } steps;
  try {
    save_file(path, kKey, store_with(2), steps);
    FAIL() << "no error";
  } catch (const file::FileError& e) {
    // The error names the old copy. The new database is already at the path and the old copy still
    // holds version 1.
    EXPECT_EQ(e.detail(), path + u"__");
  }
  EXPECT_EQ(load(path), store_with(2));
  EXPECT_EQ(load(path + u"__"), store_with(1));
}

// Leftover copies with arbitrary content, even 100 000 bytes, do not stop a save, and none is left
// afterwards.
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
  // SIGXFSZ is ignored so a write beyond the limit returns an error instead of killing the
  // process. The limit and the handler are restored after the save.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  // 1000 bytes is too small for 5000 records, so the new copy's writes come up short.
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
  // The failure is reported from the write, and the path still holds version 1.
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
    // A missing wallet fails with a FileError whose detail is the path itself.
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
  // A load with a wrong key leaves the file unchanged; the right key still reads version 3.
  EXPECT_EQ(load(path), store_with(3, 20'000));
}

}  // namespace
}  // namespace tovr::wallet
