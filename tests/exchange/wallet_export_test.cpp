// Export to Unicode CSV: the exact lines, the file's mode, failures, and a round trip through a
// second wallet.
#include "exchange/wallet_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "core/file.h"
#include "core/memdata.h"
#include "core/text.h"
#include "exchange/exchange_report.h"
#include "exchange/wallet_import.h"
#include "exchange_test_support.h"
#include "wallet/object_line.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::exchange {
namespace {

using test::csv_bytes;
using wallet::FieldKind;
using wallet::FieldStyle;
using wallet::Record;
using wallet::RecordType;
using wallet::Ref;
using wallet::WalletDB;

// Tests the CSV export to files and to memory, and a re-import of its output.
class Export : public test::ExchangeFixture {
 protected:
  // The exported text of db, without the byte order mark, split into lines.
  std::vector<std::u16string> exported_lines(WalletDB& from) {
    // Writes to memory so the exact bytes can be inspected without a file.
    MemData out;
    CWalletExport().write_records(from, out);
    std::u16string text = csv::decode_utf16le(out.view());
    EXPECT_EQ(text.substr(0, 1), u"\ufeff");
    std::vector<std::u16string> lines;
    // Starts at 1 to skip the byte order mark. A last piece without CR LF fails the expectation
    // and is dropped.
    for (std::size_t start = 1; start < text.size();) {
      std::size_t end = text.find(u"\r\n", start);
      EXPECT_NE(end, std::u16string::npos) << "every line ends with CR LF";
      if (end == std::u16string::npos) break;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST_F(Export, WritesEveryRecordWithTheFieldsOfItsType) {
  Ref<Record> loose = db->new_record(-1);
  loose->set_name(u"Loose, with comma");
  loose->set_notes(u"line 1\r\nline 2");
  loose->set_value(1, u"C:\\path\\.hidden");
  loose->commit();

  std::vector<std::u16string> lines = exported_lines(*db);
  // Seven records, one line each, with no header line; lines[6] is the record added here.
  ASSERT_EQ(lines.size(), 7u);
  // Columns are name, type name, a number, tags and notes, then for each field its name, two
  // numbers and its value.
  EXPECT_EQ(lines[3],
            u"Central Airways,Frequent Flyer,31,sample,This is a sample record.,"
            u"Number,5,0,1343823523,Name,0,0,John Doe,Date,5,0,05/17/2009");
  // A record whose type has no fields ends right after its notes.
  EXPECT_EQ(lines[5],
            u"* Click \"New\" to add a new record,Notes,34,sample,This is a sample record.");
  std::u16string expected = u"Loose\\. with comma,Unassigned,0,,line 1\\_line 2";
  // A record with type id -1 is written with fifteen generic "Field n" columns. Value index 1
  // lands in "Field 2", with both backslashes doubled.
  for (int i = 1; i <= 15; ++i)
    expected += u",Field " + to_decimal(i) + u",0,0," + (i == 2 ? u"C:\\\\path\\\\.hidden" : u"");
  EXPECT_EQ(lines[6], expected);
}

TEST_F(Export, FileIsOwnerOnlyAndFailuresAreReported) {
  const std::string path = dir.file("out.csv");
  // The old file is readable by others, so the export must not keep its mode.
  tovr::test::write_file(path, "an older, longer file that everybody may read");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ExchangeReport report = run_export(*db, dir.file16("out.csv"));
  EXPECT_EQ(report.text, u"Export succeeded.");
  EXPECT_FALSE(report.is_error);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only owner read and write remain.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  MemData expected;
  CWalletExport().write_records(*db, expected);
  // The whole file equals the in-memory export, with nothing of the old content left.
  EXPECT_EQ(tovr::test::read_file(path), expected.view());

  // export_records answers false; run_export turns the same failure into an error report.
  EXPECT_FALSE(CWalletExport().export_records(*db, dir.file16("no such folder/out.csv")));
  report = run_export(*db, dir.file16("no such folder/out.csv"));
  EXPECT_EQ(report.text, u"Can not export data.");
  EXPECT_TRUE(report.is_error);

  // A device is no file to replace: refused, and left in place.
  report = run_export(*db, u"/dev/full");
  EXPECT_TRUE(report.is_error);
  EXPECT_NE(report.text.find(u"Only a regular file can be replaced"), std::u16string::npos)
      << to_system_utf8(report.text);
  EXPECT_TRUE(file::file_exists(u"/dev/full"));
}

// The secrets go into a file nobody else could have prepared, which then takes the target's name:
// never through a symbolic link, never into another user's file, never into a file that another
// name (a hard link) shares.
TEST_F(Export, TheTargetIsReplacedByANewFileOrRefused) {
  MemData expected;
  CWalletExport().write_records(*db, expected);
  const std::string elsewhere = dir.file("elsewhere");
  struct Case {
    const char* what;
    std::function<void(const std::string& target)> prepare;
    const char16_t* refusal;  // null: replaced
  };
  // Each case prepares target.csv differently; refusal holds the expected message, or null when
  // the export must replace the name.
  const Case cases[] = {
      {"a symbolic link",
       [&](const std::string& target) {
         ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
       },
       u"A symbolic link is never written through"},
      {"a dangling symbolic link",
       [&](const std::string& target) {
         ::unlink(elsewhere.c_str());
         ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
       },
       u"A symbolic link is never written through"},
      {"another user's file",
       [&](const std::string& target) {
         tovr::test::write_file(target, "theirs");
         // Giving a file to another user needs the privilege to change owners; without it this
         // ASSERT fails the case.
         ASSERT_EQ(::chown(target.c_str(), ::geteuid() + 1, ::getegid()), 0);
       },
       u"Another user's file is never replaced"},
      {"a second name of another file",
       [&](const std::string& target) { ASSERT_EQ(::link(elsewhere.c_str(), target.c_str()), 0); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tovr::test::write_file(elsewhere, "not the export's");
    const std::string target = dir.file("target.csv");
    ::unlink(target.c_str());
    c.prepare(target);
    struct stat before {};
    ::lstat(target.c_str(), &before);
    const ExchangeReport report = run_export(*db, from_system_utf8(target));
    // elsewhere is missing only in the dangling-link case.
    if (file::file_exists(from_system_utf8(elsewhere))) {
      EXPECT_EQ(tovr::test::read_file(elsewhere), "not the export's");
    }
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    if (c.refusal) {
      EXPECT_TRUE(report.is_error);
      EXPECT_NE(report.text.find(c.refusal), std::u16string::npos) << to_system_utf8(report.text);
      // The same inode and mode show the refused name was left untouched.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
    } else {
      EXPECT_FALSE(report.is_error) << to_system_utf8(report.text);
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_mode & 0777, 0600u);
      EXPECT_EQ(tovr::test::read_file(target), expected.view());
    }
  }
  // Nothing of a refused or finished export is left behind in the folder.
  std::vector<std::string> names;
  // Any other name in the folder would be a leftover temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "elsewhere" && name != "target.csv") names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>());
}

TEST_F(Export, AFailedWriteLeavesNoPartialFile) {
  // A file-size limit below the export's size makes the write fail part way, as a full disk would.
  const std::string path = dir.file("out.csv");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default, exceeding the size limit raises SIGXFSZ, which ends the process. Ignoring it makes
  // the write fail instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 64 bytes is enough to start the file but not to finish the export.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ExchangeReport report = run_export(*db, dir.file16("out.csv"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_TRUE(report.is_error) << to_system_utf8(report.text);
  // No partial out.csv remains under the target's name.
  EXPECT_FALSE(file::file_exists(dir.file16("out.csv"))) << path;
}

// Everything a record carries, as the user sees it.
struct RecordContent {
  std::u16string name, type_name, tags, notes;
  std::int32_t icon;
  std::vector<std::u16string> field_names, values;
  std::vector<std::uint32_t> field_flags;
  bool operator==(const RecordContent&) const = default;
};

// Two records compare equal when their names, type data, tags, notes, icon and every value slot
// match.
RecordContent content_of(const Record& record) {
  Ref<RecordType> type = record.record_type();
  RecordContent c{record.name(),
                  type->display_name(),
                  record.tags(),
                  record.notes(),
                  record.icon(),
                  {},
                  {},
                  {}};
  for (std::size_t i = 0; i < type->field_count(); ++i) {
    c.field_names.push_back(type->field_name(i));
    // Kind goes in the low byte and style is shifted up by 8, so one number per field compares
    // both.
    c.field_flags.push_back(static_cast<std::uint32_t>(type->field_kind(i)) |
                            static_cast<std::uint32_t>(type->field_style(i)) << 8);
  }
  // Every value slot up to kMaxFields is collected, including slots beyond the type's field count.
  for (std::size_t i = 0; i < static_cast<std::size_t>(wallet::kMaxFields); ++i)
    c.values.push_back(record.value(i));
  return c;
}

TEST_F(Export, RoundTripIntoAFreshWalletKeepsEverything) {
  Ref<RecordType> type = db->new_type();
  type->set_name(u"Server, rack");
  type->set_icon(50);
  type->append_field(u"Host", FieldKind::Url);
  // The field name carries a backslash and full stop, so escaping of field names is round-tripped
  // too.
  type->append_field(u"Root \\. password", FieldKind::Text, FieldStyle::HideAll);
  type->append_field(u"Port", FieldKind::Number, FieldStyle::Account);
  type->commit();
  struct Source {
    std::int32_t type_id;
    std::u16string name, tags, notes;
    std::int32_t icon;  // 0: keep the type's
    std::vector<std::u16string> values;
  };
  // Two records share the new type, one uses type 18 with non-ASCII text and a comma in a value,
  // and one has no type and fills only its fifteenth value.
  const Source sources[] = {
      {type->id(),
       u"db-1",
       u"##starred## work",
       u"first\r\nsecond\r\n",
       0,
       {u"db1.local", u"p\\.w,d", u"5432"}},
      {type->id(), u"db-2", u"", u"", 9, {u"", u"", u"22"}},
      {18, u"Mail \u00e9\U0001F600", u"web", u"a\\_b", 0, {u"me", u"\\", u"https://x.test/?a=1,2"}},
      {-1,
       u"Loose",
       u"",
       u"",
       3,
       {u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"last"}},
  };
  for (const auto& s : sources) {
    Ref<Record> record = db->new_record(s.type_id);
    record->set_name(s.name);
    record->set_tags(s.tags);
    record->set_notes(s.notes);
    // An icon of 0 leaves the one given at creation.
    if (s.icon) record->set_icon(s.icon);
    for (std::size_t i = 0; i < s.values.size(); ++i) record->set_value(i, s.values[i]);
    record->commit();
  }
  const std::u16string path = dir.file16("all.csv");
  ASSERT_TRUE(CWalletExport().export_records(*db, path));

  auto fresh = wallet::make_ref<WalletDB>();
  fresh->create(u"", u"");
  CWalletImport importer;
  importer.import_records(*fresh, path);
  // The importer reports every record of the source as imported.
  ASSERT_EQ(importer.count(), db->record_count());
  // A freshly created wallet already holds six records, so the imported ones follow them.
  ASSERT_EQ(fresh->record_count(), 6 + db->record_count());
  for (std::size_t i = 0; i < db->record_count(); ++i) {
    SCOPED_TRACE(i);
    // Comparing index 6 + i against index i also checks that the import keeps the export's order.
    EXPECT_EQ(content_of(*fresh->record_at(6 + i)), content_of(*db->record_at(i)));
  }
  ASSERT_EQ(fresh->type_count(), 19u);  // the new type, made once
  // The last type is the imported one, and its icon survived the round trip.
  EXPECT_EQ(fresh->type_at(18)->icon(), 50);
}

}  // namespace
}  // namespace tovr::exchange
