/*
 * Tests the file helpers: File objects that read and write, truncate on write and create new files
 * as 0600, plus the rename, replace, link, delete, temporary file, directory and atomic write
 * functions. Failures surface as FileError, whose error_number, detail and full_text are checked.
 * Each test works inside its own TempDir, except the ones that use /dev/null and /dev/full as
 * devices with known behaviour.
 */
#include "core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/errors.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace tovr::file {
namespace {

using test::TempDir;

TEST(File, WritesOwnerOnlyAndReadsBack) {
  TempDir dir;
  {
    File f(dir.file16("a"), File::Mode::kWrite);
    f.write("hello", 5);
    // size counts the bytes written so far, before the file is closed.
    EXPECT_EQ(f.size(), 5);
  }
  struct stat st;
  ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  File r(dir.file16("a"), File::Mode::kRead);
  char buf[16];
  EXPECT_EQ(r.read(buf, 16), 5);
  // At end of file read returns 0 rather than throwing.
  EXPECT_EQ(r.read(buf, 16), 0);
  r.close();
  // A second close is accepted without error.
  r.close();
}

TEST(File, WritingTruncates) {
  TempDir dir;
  test::write_file(dir.file("a"), "long old content");
  { File(dir.file16("a"), File::Mode::kWrite).write("new", 3); }
  EXPECT_EQ(test::read_file(dir.file("a")), "new");
}

TEST(File, RestrictToOwnerTightensAnExistingFile) {
  TempDir dir;
  test::write_file(dir.file("a"), "old");
  ASSERT_EQ(::chmod(dir.file("a").c_str(), 0644), 0);
  File f(dir.file16("a"), File::Mode::kWrite);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
  // Opening an existing file for writing keeps its mode; only restrict_to_owner tightens it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // truncating keeps the old mode
  f.restrict_to_owner();
  ASSERT_EQ(::stat(dir.file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  f.close();
  // Once the File is closed there is no open file to change, so restrict_to_owner throws.
  EXPECT_THROW(f.restrict_to_owner(), FileError);

  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // The device's mode is read first, so the check below proves it was left unchanged.
  const auto device_mode = st.st_mode & 0777;
  File device(u"/dev/null", File::Mode::kWrite);
  device.restrict_to_owner();  // not a regular file: left alone
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, device_mode);
}

TEST(File, MissingFileNamesThePath) {
  TempDir dir;
  try {
    File f(dir.file16("missing"), File::Mode::kRead);
    FAIL();
  } catch (const FileError& e) {
    // full_text is the system error text, a colon and the path.
    EXPECT_EQ(e.full_text(), u"No such file or directory: " + dir.file16("missing"));
  }
}

TEST(File, EmptyPathFailsOnFirstUse) {
  // Construction with an empty path does not throw; the error only comes from the first read or
  // write.
  File f(u"", File::Mode::kRead);
  char c;
  EXPECT_THROW(f.read(&c, 1), FileError);
  EXPECT_THROW(f.write(&c, 1), FileError);
}

TEST(File, DiskFullIsReported) {
  // /dev/full answers every write with ENOSPC.
  File f(u"/dev/full", File::Mode::kWrite);
  try {
    f.write("x", 1);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.error_number(), ENOSPC);
    // detail names the operation that failed.
    EXPECT_EQ(e.detail(), u"File::write()");
  }
}

TEST(File, RenameRefusesAnExistingTarget) {
  TempDir dir;
  test::write_file(dir.file("a"), "a");
  test::write_file(dir.file("b"), "b");
  try {
    // rename_file refuses to overwrite: the error text ends with both paths and b keeps its
    // content.
    rename_file(dir.file16("a"), dir.file16("b"));
    FAIL();
  } catch (const FileError& e) {
    std::u16string tail = u": renaming " + dir.file16("a") + u" to " + dir.file16("b");
    std::u16string text = e.full_text();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  EXPECT_EQ(test::read_file(dir.file("b")), "b");
  rename_file(dir.file16("a"), dir.file16("c"));
  EXPECT_FALSE(file_exists(dir.file16("a")));
  EXPECT_TRUE(file_exists(dir.file16("c")));
}

TEST(File, ReplaceAndLink) {
  TempDir dir;
  test::write_file(dir.file("a"), "new");
  test::write_file(dir.file("b"), "old");
  // b2 is a hard link to b's old content, so it shows whether replace_file writes into b or puts a
  // new file under its name.
  link_file(dir.file16("b"), dir.file16("b2"));  // a second name for the old content
  replace_file(dir.file16("a"), dir.file16("b"));
  EXPECT_FALSE(file_exists(dir.file16("a")));
  EXPECT_EQ(test::read_file(dir.file("b")), "new");
  // b2 still reads "old", so replace_file moved a onto the name b rather than writing into b's
  // existing file.
  EXPECT_EQ(test::read_file(dir.file("b2")), "old");
  try {
    link_file(dir.file16("b"), dir.file16("b2"));
    FAIL() << "a link onto an existing name must fail";
  } catch (const FileError& e) {
    EXPECT_EQ(e.detail(), u"linking " + dir.file16("b") + u" to " + dir.file16("b2"));
  }
  try {
    // A failed replace leaves the target b as it was.
    replace_file(dir.file16("missing"), dir.file16("b"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.detail(), u"renaming " + dir.file16("missing") + u" to " + dir.file16("b"));
  }
  EXPECT_EQ(test::read_file(dir.file("b")), "new");
}

TEST(File, DeleteFile) {
  TempDir dir;
  test::write_file(dir.file("a"), "a");
  delete_file(dir.file16("a"));
  EXPECT_FALSE(file_exists(dir.file16("a")));
  EXPECT_THROW(delete_file(dir.file16("a")), FileError);
  // With the second argument true, a file that does not exist is not an error.
  EXPECT_NO_THROW(delete_file(dir.file16("a"), true));
}

TEST(File, TempFileUsesFolderAndPrefix) {
  TempDir dir;
  std::u16string name = dir.file16("hdnXYZ");
  // The name is passed in as folder plus prefix and replaced by the created file's path; the
  // result keeps the folder and "hdn" but no longer contains "XYZ".
  create_temp_file(name);
  EXPECT_TRUE(file_exists(name));
  std::string n = to_system_utf8(name);
  EXPECT_EQ(n.rfind(dir.path() + "/hdn", 0), 0u) << n;
  EXPECT_EQ(n.find("XYZ"), std::string::npos);

  std::u16string again = dir.file16("hdn");
  create_temp_file(again);
  // A second call with the same prefix gets a different name.
  EXPECT_NE(again, name);
}

TEST(File, TempFilePrefixLimit) {
  std::u16string ok(243, u'a');
  std::u16string too_long(244, u'a');
  try {
    // 244 characters is one over the accepted prefix length, so create_temp_file throws
    // InternalError and leaves the name unchanged.
    create_temp_file(too_long);
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_EQ(e.full_text(), u"create_temp_file: prefix too long");
  }
  EXPECT_EQ(too_long, std::u16string(244, u'a'));
  std::u16string bad_folder = u"/no/such/folder/hdn";
  try {
    // A folder that does not exist gives a FileError whose detail names the prefix path.
    create_temp_file(bad_folder);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.detail(), u"create_temp_file: /no/such/folder/hdn");
  }
}

TEST(File, CreateDirectoriesAndParent) {
  TempDir dir;
  std::u16string nested = dir.file16("a/b/c");
  create_directories(nested);
  EXPECT_TRUE(file_exists(nested));
  EXPECT_EQ(parent_folder(nested), dir.file16("a/b"));
  // A name without a folder has "." as its parent.
  EXPECT_EQ(parent_folder(u"name"), u".");
}

TEST(File, PrivateDirectoryRefusesWhatOthersCanChange) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0700), 0);
  // chmod is used because mkdir's mode is reduced by the umask and could not give 0777.
  ASSERT_EQ(::chmod(dir.file("shared").c_str(), 0777), 0);  // beyond the umask
  ASSERT_EQ(::mkdir(dir.file("group").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("group").c_str(), 0770), 0);
  ASSERT_EQ(::mkdir(dir.file("mine").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("mine").c_str(), dir.file("link").c_str()), 0);
  test::write_file(dir.file("plain"), "x");
  struct Case {
    const char* name;
    bool accepted;
  };
  // Refused are folders that group or others can write to, symlinks (also with a trailing slash)
  // and regular files; a 0755 folder of the owner and a new nested folder are accepted.
  const Case cases[] = {
      {"new/folder", true}, {"mine", true},  {"mine/", true},  {"shared", false},
      {"group", false},     {"link", false}, {"link/", false}, {"plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_NO_THROW(create_private_directory(dir.file16(c.name)));
    } else {
      EXPECT_THROW(create_private_directory(dir.file16(c.name)), FileError);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new/folder").c_str(), &st), 0);
  // The newly created folder, and the missing folder above it, get mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir.file("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // refused, not changed
}

}  // namespace
}  // namespace tovr::file

namespace tovr::file {
namespace {

// Checks that write_file_atomically replaces the whole content, leaves the file 0600, and leaves
// no other entry behind in the folder.
TEST(File, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  test::TempDir dir;
  test::write_file(dir.file("cfg"), "old content");
  write_file_atomically(dir.file16("cfg"), "new");
  EXPECT_EQ(test::read_file(dir.file("cfg")), "new");
  struct stat st;
  ASSERT_EQ(::stat(dir.file("cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Exactly one entry means no temporary file was left behind.
  EXPECT_EQ(entries, 1u);
  EXPECT_THROW(write_file_atomically(dir.file16("missing/cfg"), "x"), FileError);
}

}  // namespace
}  // namespace tovr::file
