// tovrin-cli driven as a user drives it: the built binary, run in a temporary data folder with
// its secrets on standard input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/counter_file.h"
#include "app/data_folder.h"
#include "app/settings.h"
#include "cli_fixture.h"
#include "core/file.h"
#include "core/file_lock.h"
#include "core/text.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::cli {
namespace {

using namespace test_support;

// The first init gets two different passwords, so it must fail with exit code 1 and leave no
// wallet.db. The second part proves that a later init with other passwords leaves the existing
// file unchanged byte for byte.
TEST_F(CliTest, InitCreatesOneWalletAndRefusesToReplaceIt) {
  ProcessResult result = cli({"init"}, kPassword + "\nsomething else\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Passwords do not match\n");
  EXPECT_FALSE(file::file_exists(folder16() + u"/wallet.db"));

  init();
  // The whole file is read before the second init, so the check below shows nothing was rewritten,
  // not only that the exit code was 1.
  const std::string before = test::read_file(folder() + "/wallet.db");
  result = cli({"init"}, "other password\nother password\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("already exists"), std::string::npos) << result.err;
  EXPECT_EQ(test::read_file(folder() + "/wallet.db"), before);

  // The new wallet holds the built-in types and the sample records.
  const QJsonObject types = parse_json(ok({"ls", "types", "--json"}));
  EXPECT_EQ(types[QStringLiteral("types")].toArray().size(), 19);  // 18 and "Unassigned"
  // A fresh wallet already lists six records, and other tests in this file build on that count.
  EXPECT_EQ(parse_json(ok({"ls", "--json"}))[QStringLiteral("records")].toArray().size(), 6);
}

TEST_F(CliTest, ListsFiltersAndSortsAsTheWallet) {
  init();
  // Tagged "Order" with a capital letter, while the filter asks for "order" and the tag list
  // reports "order", so tags are matched without case.
  for (const char* name : {"Zoo", "1st", "Card", "Cards"})
    EXPECT_EQ(unlocked({"add", "--type", "Notes", "--name", name, "--tags", "Order"}).exit_code, 0);
  ok({"add", "--type", "Web Logins", "--name", "Forum", "--set", "Username=zorro", "--star"});

  auto listed = [&](std::vector<std::string> filter) {
    filter.insert(filter.begin(), "ls");
    filter.push_back("--json");
    return names_of(parse_json(ok(filter))[QStringLiteral("records")].toArray());
  };
  // The expected list is the exact order the tool must print, which here is the reverse of the
  // order of the adds.
  EXPECT_EQ(listed({"--tag", "order"}), (std::vector<std::string>{"Cards", "Card", "Zoo", "1st"}));
  // The search looks into names, tags, notes and values, without case.
  EXPECT_EQ(listed({"--search", "ZORR"}), std::vector<std::string>{"Forum"});
  // Amazon is one of the records created by init, so the search covers those too. Forum matches
  // only through its username value.
  EXPECT_EQ(listed({"--search", "zo"}), (std::vector<std::string>{"Amazon", "Forum", "Zoo"}));
  EXPECT_EQ(listed({"--starred"}), std::vector<std::string>{"Forum"});
  // "web logins" finds the type "Web Logins", so type names are matched without case.
  EXPECT_EQ(listed({"--type", "web logins"}), (std::vector<std::string>{"Amazon", "Forum"}));
  // A type that exists but holds no records gives an empty list and success, unlike the unknown
  // type below, which exits with kNotFound.
  EXPECT_EQ(listed({"--type", "Unassigned"}), std::vector<std::string>{});

  const QJsonObject tags = parse_json(ok({"ls", "tags", "--json"}));
  EXPECT_EQ(tags[QStringLiteral("starred")].toInt(), 1);
  std::map<std::string, int> counts;
  for (const QJsonValue& tag : tags[QStringLiteral("tags")].toArray())
    counts[text_of(tag[QStringLiteral("tag")])] = tag[QStringLiteral("records")].toInt();
  // "sample" is on all six records from init. No add in this test uses "biz", so its two records
  // come from init as well.
  EXPECT_EQ(counts, (std::map<std::string, int>{{"biz", 2}, {"order", 4}, {"sample", 6}}));

  const ProcessResult missing = unlocked({"ls", "--type", "No Such Type"});
  EXPECT_EQ(missing.exit_code, kNotFound);
}

TEST_F(CliTest, ShowMasksByDisplayStyleUntilRevealed) {
  init();
  // --ask PIN reads the PIN from standard input after the master password, so "12" never appears
  // on the command line.
  ok({"add", "--type", "Credit Cards", "--name", "Visa", "--set", "Card Number=4111111111111111",
      "--set", "Security Code=123", "--ask", "PIN", "--set", "Bank=First Bank"},
     "12\n");

  const std::string masked = ok({"show", "Visa"});
  EXPECT_NE(masked.find("****1111"), std::string::npos) << masked;
  EXPECT_NE(masked.find("12******"), std::string::npos) << masked;  // the security code
  EXPECT_NE(masked.find("First Bank"), std::string::npos) << masked;
  // Each secret is searched with the characters around it, so a harmless match such as the "12" in
  // a masked prefix does not count.
  for (const char* secret : {"4111111111111111", "123\n", " 12\n"})
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in\n" << masked;

  auto fields = fields_of(show_json("Visa"));
  EXPECT_EQ(text_of(fields["PIN"][QStringLiteral("value")]), "*****");  // too short to show a part
  EXPECT_TRUE(fields["PIN"][QStringLiteral("masked")].toBool());
  // The JSON names each field's display style, and that style chooses the masking.
  EXPECT_EQ(text_of(fields["Card Number"][QStringLiteral("style")]), "account");
  EXPECT_FALSE(fields["Bank"][QStringLiteral("masked")].toBool());

  fields = fields_of(show_json("Visa", true));
  EXPECT_EQ(text_of(fields["Card Number"][QStringLiteral("value")]), "4111111111111111");
  EXPECT_EQ(text_of(fields["PIN"][QStringLiteral("value")]), "12");
  // The plain text output honours --reveal too.
  EXPECT_NE(ok({"show", "Visa", "--reveal"}).find("4111111111111111"), std::string::npos);

  // --field prints only the raw value and a newline, unmasked even without --reveal, and the field
  // name matches without case.
  EXPECT_EQ(ok({"show", "Visa", "--field", "card number"}), "4111111111111111\n");
  EXPECT_EQ(unlocked({"show", "Visa", "--field", "Colour"}).exit_code, kNotFound);
}

TEST_F(CliTest, EditsAndRemovesRecordsNamedByNameOrId) {
  init();
  // add prints the new record's id as "#<number>" followed by a newline.
  const std::string id = ok({"add", "--type", "Web Logins", "--name", "Mail", "--set",
                             "URL=mail.example", "--tags", "home", "--star"});
  ASSERT_EQ(id.substr(0, 1), "#");
  ok({"add", "--type", "Notes", "--name", "Mail"});

  // Two records share the name: the tool says which ids to use instead.
  ProcessResult result = unlocked({"show", "Mail"});
  EXPECT_EQ(result.exit_code, kNotFound);
  // The error names the clashing record's "#<number>" so the user can pick one. The check strips
  // the trailing newline from add's output.
  EXPECT_NE(result.err.find(id.substr(0, id.size() - 1)), std::string::npos) << result.err;

  // From here on the record is addressed by id, which stays valid across the rename below.
  const std::string record = id.substr(0, id.size() - 1);
  // "URL=" sets the value to empty rather than removing the field, and --tags replaces the tag set
  // with the space-separated words given.
  ok({"edit", record, "--rename", "Webmail", "--set", "Username=ann", "--set", "URL=", "--tags",
      "work mail", "--notes", "two\nlines"});
  QJsonObject shown = show_json("Webmail", true);
  // A "\n" given on the command line comes back stored as "\r\n".
  EXPECT_EQ(text_of(shown[QStringLiteral("notes")]), "two\r\nlines");
  EXPECT_TRUE(shown[QStringLiteral("starred")].toBool());  // --tags leaves the mark alone
  // Given as "work mail", the tags come back as "mail", "work", not in the order given.
  EXPECT_EQ(shown[QStringLiteral("tags")].toArray(),
            QJsonArray({QStringLiteral("mail"), QStringLiteral("work")}));
  auto fields = fields_of(shown);
  EXPECT_EQ(text_of(fields["Username"][QStringLiteral("value")]), "ann");
  EXPECT_EQ(text_of(fields["URL"][QStringLiteral("value")]), "");

  ok({"edit", "Webmail", "--unstar"});
  EXPECT_FALSE(show_json(record)[QStringLiteral("starred")].toBool());
  // An edit with no change option is a usage error.
  EXPECT_EQ(unlocked({"edit", "Webmail"}).exit_code, kUsage);

  ok({"rm", record});
  EXPECT_EQ(unlocked({"show", record}).exit_code, kNotFound);
  EXPECT_EQ(unlocked({"show", "Webmail"}).exit_code, kNotFound);
  // Removing one of two records with the same name makes the name unique again.
  EXPECT_EQ(unlocked({"show", "Mail"}).exit_code, 0);  // the other one, now alone
}

// A device whose clock is behind the service's stamps its changes on the service's time, as the
// last session measured it, or a later edit would lose the merge to an earlier one elsewhere.
TEST_F(CliTest, ChangesAreStampedWithTheSavedClockCorrection) {
  init();
  constexpr std::int64_t kOffset = 1'000'000;  // the service's clock is 11.6 days ahead
  {
    // Writes the session the tool reads at start, with a time offset of kOffset seconds. The block
    // ends the Settings object before the tool runs, so the tool sees the saved file.
    app::Settings settings(app::locate_data_folder(folder16()));
    settings.load();
    settings.session = u"{\"time_offset\":\"1000000\",\"time_adjusted\":\"1700000000\"}";
    settings.save();
  }
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  auto modified = [&](const std::string& record) {
    return show_json(record)[QStringLiteral("modified")].toInteger();
  };
  // The stamp must fall between the times before and after the add, each shifted by kOffset. For
  // example, an add run at T gives a stamp between T + 1,000,000 and the after-time + 1,000,000.
  const std::int64_t before = now();
  const std::string id = ok({"add", "--type", "Notes", "--name", "Ahead"});
  const std::string record = id.substr(0, id.size() - 1);
  EXPECT_GE(modified(record), before + kOffset);
  EXPECT_LE(modified(record), now() + kOffset);

  const std::int64_t before_edit = now();
  ok({"edit", record, "--notes", "later"});
  // Edits are stamped with the offset as well, not only new records.
  EXPECT_GE(modified(record), before_edit + kOffset);
}

TEST_F(CliTest, RecordTypesWithFieldKindsAndStyles) {
  init();
  // A field is given as name:kind:style, and "Where" takes the defaults. Like add, type add prints
  // "#<number>" and a newline, which is used for removal below.
  const std::string id =
      ok({"type", "add", "Door Codes", "--field", "PIN:number:password", "--field", "Where"});
  ok({"add", "--type", "door codes", "--name", "Front door", "--set", "PIN=4711", "--set",
      "Where=Main street"});
  // Type names are unique without case, and a clash exits with 1, not with a usage error.
  EXPECT_EQ(unlocked({"type", "add", "DOOR CODES"}).exit_code, 1);  // names are unique
  // An unknown field kind is a usage error.
  EXPECT_EQ(unlocked({"type", "add", "Bad", "--field", "X:colour"}).exit_code, kUsage);

  // Values follow their fields when the fields move and change.
  ok({"type", "edit", "Door Codes", "--move-field", "Where=1", "--change-field", "PIN:text:hidden",
      "--add-field", "Since:text"});
  // After the edit, "Where" is first, so --move-field positions count from 1. PIN's value survives
  // the change of kind and is now masked by its new style.
  QJsonObject shown = show_json("Front door");
  const QJsonArray fields = shown[QStringLiteral("fields")].toArray();
  ASSERT_EQ(fields.size(), 3);
  EXPECT_EQ(text_of(fields[0][QStringLiteral("value")]), "Main street");
  EXPECT_EQ(text_of(fields[1][QStringLiteral("name")]), "PIN");
  EXPECT_EQ(text_of(fields[1][QStringLiteral("style")]), "hidden");
  EXPECT_EQ(text_of(fields[1][QStringLiteral("value")]), "*****");
  EXPECT_EQ(ok({"show", "Front door", "--field", "PIN"}), "4711\n");

  // Removing a type keeps its records, which become "Unassigned" with type_id -1.
  ok({"type", "rm", id.substr(0, id.size() - 1)});
  shown = show_json("Front door");
  EXPECT_EQ(text_of(shown[QStringLiteral("type")]), "Unassigned");
  EXPECT_EQ(shown[QStringLiteral("type_id")].toInt(), -1);
}

TEST_F(CliTest, ExportThenImportIntoAFreshWalletKeepsEveryRecord) {
  init();
  ok({"type", "add", "Door Codes", "--field", "PIN:number:password", "--field", "Where:address"});
  ok({"add", "--type", "Door Codes", "--name", "Front", "--set", "PIN=4711", "--set",
      "Where=Main St\nFloor 2", "--tags", "home", "--star"});
  // The comma in the name, and the backslash, newline and comma in the notes, put the CSV quoting
  // and escaping to the test.
  ok({"add", "--type", "Notes", "--name", "Odd, name", "--notes", "back\\.slash\nline, two"});
  // Starting from id 0 covers all eight records: the six from init and the two added here.
  const std::multiset<std::string> original = records_from(0);
  ASSERT_EQ(original.size(), 8u);

  const std::string csv = dir_.file("records.csv");
  const ProcessResult exported = unlocked({"export", csv});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_EQ(exported.out, "Export succeeded.\n");
  // Standard output carries only the success line, while the warning about the unencrypted file
  // goes to standard error.
  EXPECT_NE(exported.err.find("in the clear"), std::string::npos) << exported.err;
  struct stat info;
  ASSERT_EQ(::stat(csv.c_str(), &info), 0);
  // The exported file is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // An existing file is replaced only when asked to.
  EXPECT_EQ(unlocked({"export", csv}).exit_code, 1);
  EXPECT_EQ(unlocked({"export", csv, "--force"}).exit_code, 0);

  // Later commands use a second data folder, so init creates a separate wallet there.
  use_folder("second");
  init();
  const ProcessResult imported = unlocked({"import", csv});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "8 record(s) imported successfully.\n");
  // The new wallet's own sample records keep ids 1 to 6; the imported ones are new.
  EXPECT_EQ(records_from(std::int64_t{1} << 31), original);

  // A refused line ends the import with the report on one line; what came before it stays.
  std::u16string text = u"\uFEFFFirst,Notes,0,,\r\n,Notes,0,,\r\n";
  // Writes the UTF-16 code units as raw bytes in the host's byte order, starting with a byte order
  // mark. The second line's first column is empty, and the import refuses it.
  test::write_file(dir_.file("bad.csv"),
                   std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  const ProcessResult refused = unlocked({"import", dir_.file("bad.csv")});
  EXPECT_EQ(refused.exit_code, 1);
  // Lines count from the first record, with no header, so the empty first column of the second
  // line is reported at Line:2, Column:1.
  EXPECT_EQ(refused.err,
            "Error occurred after importing 1 record(s). -------- Blank is not allowed for "
            "'Description' field. Line:2, Column:1\n");
  ok({"show", "First"});  // imported before the refused line
}

TEST_F(CliTest, JsonTextsRoundTrip) {
  init();
  // The name holds a quote, a backslash, a tab, a control character and multi-byte UTF-8
  // sequences, all of which must come back unchanged through the JSON escaping.
  const std::string name = "Quote \" backslash \\ tab \t bell \x07 \xc3\xa9 \xf0\x9f\x98\x80 end";
  ok({"add", "--type", "Notes", "--name", name});
  const QJsonObject listed = parse_json(ok({"ls", "--json", "--search", "backslash"}));
  const QJsonArray records = listed[QStringLiteral("records")].toArray();
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0][QStringLiteral("name")].toString(), QString::fromStdString(name));

  const QJsonObject status = parse_json(ok({"status", "--json"}));
  EXPECT_EQ(text_of(status[QStringLiteral("data_folder")]), folder());
  EXPECT_TRUE(status[QStringLiteral("wallet_exists")].toBool());
  // The account is null because no session was ever saved in this folder.
  EXPECT_TRUE(status[QStringLiteral("account")].isNull());
  // One add on a fresh wallet leaves one pending record.
  EXPECT_EQ(status[QStringLiteral("pending_records")].toInt(), 1);
  EXPECT_TRUE(status[QStringLiteral("unsynced_changes")].toBool());
}

TEST_F(CliTest, PasswdReplacesTheMasterPassword) {
  init();
  // ok already sends the current password as the first line, so the two lines here are the new
  // password and its confirmation.
  ok({"passwd"}, "new password 1\nnew password 1\n");
  // The old password is now refused with kWrongPassword.
  EXPECT_EQ(unlocked({"ls"}).exit_code, kWrongPassword);
  const ProcessResult result = cli({"ls", "--json"}, "new password 1\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(parse_json(result.out)[QStringLiteral("records")].toArray().size(), 6);
}

TEST_F(CliTest, WrongPasswordsCountDownToSelfDestruct) {
  init();
  ok({"config", "self-destruct", "5"});
  ok({"config", "service-url", "https://wallet.example"});
  const int version = parse_json(ok({"status", "--json"}))[QStringLiteral("version")].toInt();
  {
    // As if signed in to an account and synced at the current version.
    app::Settings settings(app::locate_data_folder(folder16()));
    settings.load();
    // The session claims a signed-in account whose last synced version equals the wallet's current
    // version, so status reports no unsynced changes.
    settings.session =
        u"{\"username\":\"ann@example.com\",\"userid\":\"7\",\"dbv_server\":\"9\","
        u"\"dbv_syncs\":\"9\",\"dbv_syncl\":\"" +
        to_decimal(static_cast<std::uint32_t>(version)) + u"\"}";
    settings.save();
  }
  const QJsonObject status = parse_json(ok({"status", "--json"}));
  EXPECT_EQ(text_of(status[QStringLiteral("account")]), "ann@example.com");
  EXPECT_FALSE(status[QStringLiteral("unsynced_changes")].toBool());

  // With a limit of five, the first four failures report 4, 3, 2 and 1 attempts left.
  for (int left = 4; left >= 1; --left) {
    const ProcessResult result = cli({"ls"}, "wrong\n");
    EXPECT_EQ(result.exit_code, kWrongPassword);
    EXPECT_EQ(result.err,
              "Incorrect Master Password (" + std::to_string(left) + " attempts left)\n");
  }
  // A success starts the count again...
  ok({"ls"});
  // A success resets the count stored in wallet.ini back to the limit.
  EXPECT_EQ(app::read_counter_file(folder16() + u"/wallet.ini"), 5);
  // Four more failures leave one attempt.
  for (int i = 0; i < 4; ++i) cli({"ls"}, "wrong\n");

  // ...and the fifth failure in a row erases every local data.
  const ProcessResult result = cli({"show", "Amazon"}, "wrong\n");
  EXPECT_EQ(result.exit_code, kWrongPassword);
  EXPECT_EQ(result.err,
            "Incorrect Master Password (0 attempts left)\n"
            "You have failed too many times.\n"
            "Tovrin Wallet has reset to its initial state and all of your Tovrin Wallet data has "
            "been completely erased.\n");
  EXPECT_FALSE(file::file_exists(folder16() + u"/wallet.db"));
  // The reset turns self-destruct off and forgets the account, but keeps the service URL.
  EXPECT_EQ(cli({"config", "self-destruct"}).out, "off\n");
  EXPECT_EQ(cli({"config", "service-url"}).out, "https://wallet.example\n");  // kept by a reset
  const std::string erased_status = cli({"status"}).out;
  EXPECT_NE(erased_status.find("Account:          not signed in"), std::string::npos)
      << erased_status;
  // After the erasure, even the right password finds no wallet.
  EXPECT_NE(cli({"ls"}, kPassword + "\n").err.find("There is no wallet"), std::string::npos);
}

TEST_F(CliTest, TheLockKeepsASecondWriterOut) {
  init();
  ok({"config", "self-destruct", "5"});
  // The test process itself holds the lock file, as a second tool would.
  file::FileLock other_process;
  ASSERT_TRUE(other_process.try_lock(folder16() + u"/wallet.lock"));
  const std::string before = test::read_file(folder() + "/wallet.db");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"ls"}, {"rm", "Amazon"}, {"init"}}) {
    // The input holds wrong passwords. Had the tool read one, it would have counted a failure, so
    // the unchanged counter below shows the lock is checked before any password is asked for.
    const ProcessResult result = cli(command, "wrong\nwrong\n");
    EXPECT_EQ(result.exit_code, kLocked) << command[0];
    EXPECT_EQ(result.err, "The wallet is open in another Tovrin Wallet process\n");
  }
  // Nothing was asked, counted or changed.
  EXPECT_EQ(app::read_counter_file(folder16() + u"/wallet.ini"), 5);
  EXPECT_EQ(test::read_file(folder() + "/wallet.db"), before);

  other_process.unlock();
  // Once the lock is released, the same command succeeds.
  EXPECT_EQ(unlocked({"rm", "Amazon"}).exit_code, 0);
}

TEST_F(CliTest, GeneratesPasswordsWithTheirStrength) {
  struct Case {
    std::vector<std::string> options;
    int length;
    std::string strength;
    std::string alphabet;
  };
  const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "1234567890", special = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  const Case cases[] = {
      {{}, 8, "Good", lower + upper + digits + special},
      {{"--length", "4", "--no-numbers", "--no-special"}, 4, "Weak", lower + upper},
      {{"--length", "32", "--space"}, 32, "Fantastic", lower + upper + digits + special + " "},
      {{"--length", "20", "--no-capitals", "--no-special"}, 20, "Excellent", lower + digits},
  };
  // Each case checks the length, that every character comes from the allowed alphabet, the
  // strength rating and the reported length. It does not check that each character class is
  // present.
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"generate", "--json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult result = cli(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const QJsonObject generated = parse_json(result.out);
    const std::string password = text_of(generated[QStringLiteral("password")]);
    EXPECT_EQ(password.size(), static_cast<std::size_t>(c.length));
    EXPECT_EQ(password.find_first_not_of(c.alphabet), std::string::npos) << password;
    EXPECT_EQ(text_of(generated[QStringLiteral("strength")]), c.strength);
    EXPECT_EQ(generated[QStringLiteral("length")].toInt(), c.length);
  }
  // Without --json the password alone goes to standard output, the rating to standard error.
  const ProcessResult plain = cli({"generate", "--length", "12"});
  // Twelve characters plus a newline.
  EXPECT_EQ(plain.out.size(), 13u);
  // Standard error carries the length and the rating.
  EXPECT_EQ(plain.err, "12    Excellent\n");
  // A length of zero is a usage error.
  EXPECT_EQ(cli({"generate", "--length", "0"}).exit_code, kUsage);
}

TEST_F(CliTest, RefusesBadCommandLinesWithUsage) {
  // None of these needs a wallet, so they run without init and must fail on the command line
  // alone.
  const std::vector<std::vector<std::string>> bad = {
      {"frobnicate"},
      {"ls", "--colour"},
      {"show"},
      {"show", "a", "b"},
      {"config", "no-such-key"},
      {"config", "self-destruct", "7"},
      {"add", "--type", "Notes"},
      {"add", "--type", "Notes", "--name", ""},
      {"edit", "a", "--rename", ""},
  };
  for (const auto& arguments : bad) {
    const ProcessResult result = cli(arguments);
    EXPECT_EQ(result.exit_code, kUsage) << arguments[0] << ": " << result.err;
    EXPECT_FALSE(result.err.empty());
  }
  // Without --password-stdin and without a terminal, no secret can be asked.
  const ProcessResult result =
      test::run_program(tool_path(), {"--data-dir", folder(), "init"}, "x\nx\n");
  // Standard input is not a terminal and --password-stdin is missing, so init refuses with kUsage
  // even though the input holds passwords, and no wallet is created.
  EXPECT_EQ(result.exit_code, kUsage);
  EXPECT_FALSE(file::file_exists(folder16() + u"/wallet.db"));
}

}  // namespace
}  // namespace tovr::cli
