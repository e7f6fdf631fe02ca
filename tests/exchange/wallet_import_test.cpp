// Import of Unicode CSV files: the type lookup and creation, values by position, line ends, the
// monitor, and the reports the user sees.
#include "exchange/wallet_import.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "exchange/exchange_report.h"
#include "exchange_test_support.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::exchange {
namespace {

using test::csv_bytes;
using wallet::FieldDef;
using wallet::Record;
using wallet::RecordType;
using wallet::Ref;

// Turns UTF-16 text into a narrow string with to_system_utf8, so that SCOPED_TRACE can show a case
// code or a line end.
std::string narrow(std::u16string_view text) { return to_system_utf8(text); }

// Runs one importer over the fixture's wallet and keeps the records that each import appended.
// Tests can then check which records stay in the wallet even when the import throws.
class Import : public test::ExchangeFixture {
 protected:
  // Imports text (after a byte order mark); the records it added are in `added`, in order.
  void import(std::u16string_view text) {
    // Records are appended, so every record from this index on was added by this import.
    const std::size_t before = db->record_count();
    try {
      importer.import_bytes(*db, csv_bytes(text));
    } catch (...) {
      // Collecting on the error path too keeps the records imported before the failure visible to
      // the test. The exception is then rethrown so the test can inspect it.
      collect_added(before);
      throw;
    }
    collect_added(before);
  }
  void collect_added(std::size_t before) {
    // Cleared first so one import's records never mix with those of the import before it.
    added.clear();
    for (std::size_t i = before; i < db->record_count(); ++i) added.push_back(db->record_at(i));
  }

  // One importer per test; its count, line_number and column stay readable after import_bytes
  // returns or throws.
  CWalletImport importer;
  std::vector<Ref<Record>> added;
};

// Each line holds a name, a type, an icon, tags and notes, then groups of four: a field name, two
// numbers and a value. "Bank Accounts" already exists, so its id 2 is used. The file's field names
// and numbers are ignored, and each value goes in by the position of its group.
TEST_F(Import, AssignsValuesByPositionToAnExistingType) {
  import(
      u"Checking,Bank Accounts,, Work home;WORK,two\\_lines,"
      u"Konto,0,0,3756,Sort code,9,9,1340,,0,0,ignored\r\n"
      u"Savings,Bank Accounts,7,,,No.,0,0,42");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(importer.count(), 2u);
  EXPECT_EQ(db->type_count(), 18u);  // the local type is used whatever the file's field names
  const Ref<Record>& checking = added[0];
  EXPECT_EQ(checking->name(), u"Checking");
  EXPECT_EQ(checking->type_id(), 2);
  EXPECT_EQ(checking->icon(), 12);  // blank icon: the type's
  // " Work home;WORK" comes out as "home work": lower case, the duplicate that differs only in
  // case merged, and sorted.
  EXPECT_EQ(checking->tags(), u"home work");
  // The backslash-underscore in the notes column becomes a CR LF line break.
  EXPECT_EQ(checking->notes(), u"two\r\nlines");
  EXPECT_EQ(checking->value(0), u"3756");
  EXPECT_EQ(checking->value(1), u"1340");
  EXPECT_EQ(checking->value(2), u"");  // a blank field name ends the values
  // The icon column "7" overrides the type's icon. The value "42" lands in slot 0 even though its
  // field name "No." matches nothing in the type.
  EXPECT_EQ(added[1]->icon(), 7);
  EXPECT_EQ(added[1]->value(0), u"42");
}

// The first line that names the unknown type "Gadgets" creates it from that line's icon and field
// groups. Later lines with the same name reuse it rather than adding another type.
TEST_F(Import, CreatesAMissingTypeOnceAndReusesIt) {
  import(
      u"Router,Gadgets,5,,,Serial,5,1,S-1,Admin page,2,,http://10.0.0.1\r\n"
      u"Printer,Gadgets,,,,Other,0,0,S-2\r\n"
      u"Loose,Unassigned,,,,Field 1,0,0,v1,Field 2,0,0,v2");
  ASSERT_EQ(added.size(), 3u);
  // The fixture's wallet starts with 18 types, so the created type is the 19th, at index 18.
  ASSERT_EQ(db->type_count(), 19u);
  Ref<RecordType> gadgets = db->type_at(18);
  EXPECT_EQ(gadgets->name(), u"Gadgets");
  EXPECT_EQ(gadgets->icon(), 5);
  // The field definitions come from the first line's groups only. "Printer"'s group "Other" adds
  // no field.
  EXPECT_EQ(gadgets->fields(),
            (std::vector<FieldDef>{{0, u"Serial", 0x105}, {1, u"Admin page", 2}}));
  EXPECT_EQ(added[0]->type_id(), gadgets->id());
  EXPECT_EQ(added[0]->value(1), u"http://10.0.0.1");
  EXPECT_EQ(added[1]->type_id(), gadgets->id());
  // "Printer" has a blank icon, so it takes the icon 5 that "Router" gave the new type.
  EXPECT_EQ(added[1]->icon(), 5);
  EXPECT_EQ(added[1]->value(0), u"S-2");
  // "Unassigned" maps to no type: the type id is -1 and the icon is 0, yet the values still keep
  // their positions.
  EXPECT_EQ(added[2]->type_id(), -1);
  EXPECT_EQ(added[2]->icon(), 0);
  EXPECT_EQ(added[2]->value(1), u"v2");
}

// Each case puts a line that breaks a type rule between two valid lines. The WalletError ends the
// import, so "Kept" stays, "Never" is never read, and no type is added.
TEST_F(Import, TypeRulesEndTheImportKeepingEarlierRecords) {
  std::u16string sixteen_fields = u"Big,Huge,,,";
  // Builds a line with sixteen field groups for a new type "Huge"; the import refuses it with
  // TooManyFields.
  for (int i = 0; i < 16; ++i) sixteen_fields += u",F" + to_decimal(i) + u",0,0,v";
  struct Case {
    std::u16string line;
    std::u16string_view code;
  };
  const Case cases[] = {{sixteen_fields, u"TooManyFields"},
                        {u"Lamp,web logins", u"TypeNameExists"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.code));
    try {
      import(u"Kept,Notes\r\n" + c.line + u"\r\nNever,Notes");
      // Reached only if the import returns normally, which neither case may do.
      ADD_FAILURE() << "no error";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->name(), u"Kept");
    EXPECT_EQ(importer.count(), 1u);
    EXPECT_EQ(db->type_count(), 18u);
  }
}

TEST_F(Import, EveryLineEndWorksAndEmptyLinesCount) {
  for (std::u16string_view end : {u"\r\n", u"\n", u"\r", u"\n\r"}) {
    // The two-character ends are named, since their control characters would not show in the
    // trace.
    SCOPED_TRACE(narrow(end) == "\r\n" ? "CR LF" : narrow(end) == "\n\r" ? "LF CR" : narrow(end));
    const std::u16string e(end);
    try {
      import(e + u"One,Notes" + e + e + u"Two,Web Logins,,,,U,0,0,me" + e + u",Notes" + e);
      ADD_FAILURE() << "no error";
    } catch (const CWalletImportError& error) {
      EXPECT_EQ(error.string_id(), 682u);
    }
    // Only "One" and "Two" are added; the empty lines make no records.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->name(), u"One");
    EXPECT_EQ(added[1]->value(0), u"me");
    EXPECT_EQ(importer.line_number(), 5u);
    EXPECT_EQ(importer.column(), 1u);
  }
}

// Whether the import adds a type and records, stops on an error or reads an empty file, the
// monitor gets exactly one kEverythingChanged notice and is attached to the wallet again
// afterwards.
TEST_F(Import, MonitorIsDetachedAndToldOnceAfterwards) {
  const std::u16string_view texts[] = {
      u"A,New Type,,,,F,0,0,x\r\nB,New Type\r\nC,Notes",  // a type and three records
      u"A,Notes\r\n,Notes",                               // stopped by an error
      u"",
  };
  for (std::u16string_view text : texts) {
    // Notices pile up across the loop, so the list is cleared before each pass.
    monitor.notices.clear();
    try {
      import(text);
    } catch (const CWalletImportError&) {
    }
    EXPECT_EQ(monitor.notices, std::vector<unsigned>{wallet::kEverythingChanged});
    EXPECT_EQ(db->monitor(), &monitor);
  }
}

// Without a byte order mark the bytes are read as UTF-16 little-endian. A stray odd byte at the
// end raises no error.
TEST_F(Import, FileWithoutMarkIsLittleEndian) {
  importer.import_bytes(*db, csv_bytes(u"Plain,Notes", false) + '\x01');
  ASSERT_EQ(importer.count(), 1u);
  // The fixture's wallet holds six records, so the first added record is at index 6.
  EXPECT_EQ(db->record_at(6)->name(), u"Plain");
}

// run_import turns the outcome into the text and error flag the user sees, plus the number of
// records imported.
TEST_F(Import, ReportsWhatHappened) {
  // Builds a big-endian file by hand: the FE FF mark, then each UTF-16 unit with its high byte
  // first.
  std::string big_endian = "\xfe\xff";
  for (char16_t unit : std::u16string_view(u"A,Notes")) {
    big_endian += static_cast<char>(unit >> 8);
    big_endian += static_cast<char>(unit & 0xFF);
  }
  struct Case {
    std::string bytes;
    std::u16string_view text;
    bool is_error;
    std::uint32_t count;
  };
  const Case cases[] = {
      {csv_bytes(u"A,Notes\r\nB,Notes\r\n"), u"2 record(s) imported successfully.", false, 2},
      {csv_bytes(u",Notes"), u"Blank is not allowed for 'Description' field.\r\nLine:1, Column:1",
       true, 0},
      {csv_bytes(u"A,Notes\r\n\r\nB,\r\n"),
       u"Error occurred after importing 1 record(s).\r\n--------\r\n"
       u"Blank is not allowed for 'Type' field.\r\nLine:3, Column:3",
       true, 1},
      {big_endian, u"Big Endian Unicode file is not supported.", true, 0},
      {csv_bytes(u"\r\n\r\n\n\r\n"), u"No record found in the file.", true, 0},
      {"", u"No record found in the file.", true, 0},
      {csv_bytes(u"A,Notes\r\nB,web logins"),
       u"Error occurred after importing 1 record(s).\r\n--------\r\n"
       u"Type with the same name already exists",
       true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.text));
    ImportOutcome outcome = run_import(*db, file_with(c.bytes));
    EXPECT_EQ(outcome.report.text, c.text);
    EXPECT_EQ(outcome.report.is_error, c.is_error);
    EXPECT_EQ(outcome.count, c.count);
  }

  // A file that does not exist is reported with its full path. The "%s" in the name must appear
  // unchanged in the report.
  const std::u16string missing = dir.file16("100%s missing.csv");
  ImportOutcome outcome = run_import(*db, missing);
  EXPECT_EQ(outcome.report.text, u"Cannot read file: " + missing);
  EXPECT_TRUE(outcome.report.is_error);
}

// An exception from outside the import reports its what() text. With a count above zero, the text
// gets the same "after importing" prefix that import errors get.
TEST(ImportReport, StandardLibraryErrorsGiveTheirDescription) {
  CWalletImport importer;
  auto error = std::make_exception_ptr(std::length_error("too long"));
  EXPECT_EQ(import_error_text(importer, error), u"too long");
  EXPECT_EQ(import_report(3, u"too long").text,
            u"Error occurred after importing 3 record(s).\r\n--------\r\ntoo long");
}

}  // namespace
}  // namespace tovr::exchange
