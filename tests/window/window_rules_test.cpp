// The rules of the main window without widgets: enable rules of every command in every state,
// what selecting a list row does to the document's filters, which row a refresh or a deletion
// selects, and duplicates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_rules.h"
#include "app/list_rules.h"
#include "app/window_ids.h"
#include "open_wallet.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::app {
namespace {

// ---- Enable rules: one column per state, one row per command ('x' enabled, '.' disabled).

struct NamedState {
  // Printed in each failure message, so a wrong cell names its state and not only its column
  // index.
  const char* name;
  CommandState state;
};

// Fixes auto_sync at true for every state built here; a test that needs it off changes the field
// afterwards, as SyncAutomaticallyIsCheckedByItsSetting does.
CommandState state(bool open, bool syncing, bool signed_in, std::int32_t view, bool real_type,
                   bool record) {
  CommandState s;
  s.open = open;
  s.syncing = syncing;
  s.signed_in = signed_in;
  s.auto_sync = true;
  s.last_active_view_id = view;
  s.real_type_selected = real_type;
  s.record_selected = record;
  return s;
}

// The order of these states is the order of the characters in every enabled string of kTable. For
// example, the fourth state is the syncing one, so Lock's "xxx.x" means Lock is off only while
// syncing. Adding a state means adding a character to every row.
const std::vector<NamedState> kStates = {
    {"locked", state(false, false, false, pane::kTypes, false, false)},
    {"open, signed out, All Types", state(true, false, false, pane::kTypes, false, false)},
    {"open, signed in, a type and a record", state(true, false, true, pane::kTypes, true, true)},
    {"syncing, a type and a record", state(true, true, true, pane::kTypes, true, true)},
    {"Tags active, a type selected before", state(true, false, true, pane::kTags, true, true)},
};

struct CommandRow {
  int id;
  const char* enabled;  // one character per state of kStates
};

// One row per command. Edit Type's "..xx." shows that it needs both a real type and the Types pane
// active: the Tags state is off even though a type was selected before.
const std::vector<CommandRow> kTable = {
    {command::kNewType, "xxxxx"},        {command::kNewRecord, "xxxxx"},
    {command::kLock, "xxx.x"},           {command::kSyncWithServer, "xxx.x"},
    {command::kSyncWithDevice, "xxx.x"}, {command::kAutoSync, "..xxx"},
    {command::kSignIn, "xx..."},         {command::kSignOff, "..x.x"},
    {command::kEraseAllData, "xxx.x"},   {command::kPreferences, "xxx.x"},
    {command::kEditType, "..xx."},       {command::kDeleteType, "..xx."},
    {command::kDuplicateType, "..xx."},  {command::kEditRecord, "..xxx"},
    {command::kDeleteRecord, "..xxx"},   {command::kDuplicateRecord, "..xxx"},
    {command::kSearch, "xxxxx"},         {command::kAbout, "xxxxx"},
    {command::kTrayLock, "xxxxx"},       {command::kTrayExit, "xxxxx"},
    {command::kFloatingWindow, "xxxxx"}, {command::kImportCsv, "xxxxx"},
};

TEST(CommandRules, EnableTableOfStatesAndCommands) {
  for (const CommandRow& row : kTable) {
    // Stops at the first row whose string length does not match the state count, before the loop
    // below could read past the end of that string.
    ASSERT_EQ(std::string(row.enabled).size(), kStates.size()) << row.id;
    for (std::size_t s = 0; s < kStates.size(); ++s) {
      // 'x' expects enabled; any other character expects disabled.
      EXPECT_EQ(command_status(row.id, kStates[s].state).enabled, row.enabled[s] == 'x')
          << "command " << row.id << " in state \"" << kStates[s].name << "\"";
    }
  }
}

TEST(CommandRules, SyncAutomaticallyIsCheckedByItsSetting) {
  CommandState s = state(true, false, true, pane::kTypes, false, false);
  // state() sets auto_sync to true, so the item starts checked and is unchecked only once the
  // field is cleared.
  EXPECT_TRUE(command_status(command::kAutoSync, s).checked);
  s.auto_sync = false;
  EXPECT_FALSE(command_status(command::kAutoSync, s).checked);
  // Lock never reports a checked mark, whatever the auto-sync setting.
  EXPECT_FALSE(command_status(command::kLock, s).checked);
}

// ---- Rows and selection

TEST(ListRules, RowValues) {
  EXPECT_FALSE(is_real_type(kAllTypesValue));
  EXPECT_FALSE(is_real_type(-1));
  EXPECT_TRUE(is_real_type(7));
  // Casting 0x80000000 to a 32-bit signed value gives the most negative int, yet it still counts
  // as a real type, while -1 does not. Being negative alone does not rule a value out.
  EXPECT_TRUE(is_real_type(static_cast<std::int32_t>(0x80000000)));  // a pending type
  // The All Tags row ignores its text and filters on nothing, the Starred row maps to the starred
  // marker, and any other row filters on its own text.
  EXPECT_EQ(tag_filter_of_row(kAllTagsValue, u"ignored"), u"");
  EXPECT_EQ(tag_filter_of_row(kStarredValue, u"Starred"), u"##starred##");
  EXPECT_EQ(tag_filter_of_row(3, u"work"), u"work");
}

TEST(ListRules, RefreshSelectsTheCreatedRowElseTheKeptRowElseTheFirst) {
  struct Case {
    std::optional<int> kept;
    int rows;
    std::optional<int> created;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {2, 5, std::nullopt, 2},             // the same index again
      {std::nullopt, 5, std::nullopt, 0},  // nothing selected before: the first row
      {7, 5, std::nullopt, 0},             // past the end after rows went away: the first row
      {2, 5, 4, 4},                        // what was just created
      {2, 0, std::nullopt, std::nullopt},  // no rows: nothing
      {std::nullopt, 0, std::nullopt, std::nullopt},
  };
  // When nothing was kept, the failure message shows -1 for the kept index.
  for (const Case& c : cases)
    EXPECT_EQ(refreshed_selection(c.kept, c.rows, c.created), c.expected)
        << c.kept.value_or(-1) << " of " << c.rows;
}

TEST(ListRules, DeletionSelectsTheSameIndexOrTheNewLastRow) {
  EXPECT_EQ(selection_after_delete(1, 4), 1);
  // An index equal to the count is pulled back to count - 1 (4 of 4 gives 3). A count of zero
  // gives no selection.
  EXPECT_EQ(selection_after_delete(4, 4), 3);  // the last row went: the new last row
  EXPECT_EQ(selection_after_delete(0, 0), std::nullopt);
}

// The fixture listens to the document itself. The destructor unregisters it before the wallet
// member is destroyed, so the document does not hold a pointer to a destroyed listener.
class SelectionTest : public ::testing::Test, public DocumentListener {
 protected:
  SelectionTest() { doc().set_listener(this); }
  ~SelectionTest() override { doc().set_listener(nullptr); }
  // Counts requeries, so each test can check whether selecting a row ran the query itself.
  void on_record_set_requeried() override { ++queries; }
  CTovrinWalletDoc& doc() { return wallet.doc(); }

  test::OpenWallet wallet;
  int queries = 0;
};

TEST_F(SelectionTest, ARowWithoutSearchTextFiltersAtOnce) {
  CreatedItems none;
  // False means no search text had to be cleared, so the filter is applied and queried here: one
  // requery, leaving one record of type 18.
  EXPECT_FALSE(select_type_row(doc(), 18, none));
  EXPECT_EQ(doc().type_filter(), 18);
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(doc().record_set()->record_count(), 1u);  // Amazon

  EXPECT_FALSE(select_tag_row(doc(), u"biz", none));
  EXPECT_EQ(doc().tag_filter(), u"biz");
  EXPECT_EQ(queries, 2);
}

TEST_F(SelectionTest, ARowWithSearchTextLeavesTheQueryToTheEmptiedSearchBox) {
  doc().set_search_text(u"a");
  // Setting the search text may itself requery; resetting the count here leaves only the requeries
  // caused by the row selections.
  queries = 0;
  CreatedItems none;
  // True tells the caller to empty the search box, and emptying it runs the query. So this call
  // sets the filter but causes no requery of its own.
  EXPECT_TRUE(select_type_row(doc(), 2, none));
  EXPECT_EQ(doc().type_filter(), 2);
  EXPECT_EQ(queries, 0);
  EXPECT_TRUE(select_tag_row(doc(), u"sample", none));
  EXPECT_EQ(doc().tag_filter(), u"sample");
  EXPECT_EQ(queries, 0);
}

TEST_F(SelectionTest, RightAfterANewRecordTheSearchTextStays) {
  doc().set_search_text(u"a");
  queries = 0;
  CreatedItems created;
  created.record_id = 3;
  // With a record just created, the selection queries at once and returns false, and the search
  // text is kept rather than cleared.
  EXPECT_FALSE(select_type_row(doc(), 8, created));
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(doc().search_text(), u"a");
}

// ---- Duplicates

TEST(ListRules, DuplicateTypeNames) {
  // The first copy has no number; later ones carry " (n)", n up to two digits as shown.
  EXPECT_EQ(duplicate_type_name(u"Web Logins", 1), u"Web Logins copy");
  EXPECT_EQ(duplicate_type_name(u"Web Logins", 2), u"Web Logins copy (2)");
  EXPECT_EQ(duplicate_type_name(u"Web Logins", 99), u"Web Logins copy (99)");
}

class DuplicateTest : public ::testing::Test {
 protected:
  // Each test works on a newly created database and relies on the types it starts with (18 and 13
  // below).
  DuplicateTest() { db->create(u"", u""); }
  wallet::Ref<wallet::WalletDB> db = wallet::make_ref<wallet::WalletDB>();
};

TEST_F(DuplicateTest, TypesTakeTheNextFreeNameWithTheSameFieldsAndIcon) {
  const std::int32_t source = 18;  // Web Logins
  std::vector<std::u16string> names;
  // Each duplicate occupies its name, so three calls on the same source get three successive
  // names.
  for (int i = 0; i < 3; ++i) names.push_back(db->get_type(duplicate_type(*db, source))->name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Web Logins copy", u"Web Logins copy (2)",
                                                u"Web Logins copy (3)"}));
  const auto original = db->get_type(source);
  // The lookup is written in lower case and still finds "Web Logins copy (3)", so matching by name
  // ignores case here.
  const auto copy = db->get_type(db->find_type_by_name("web logins copy (3)"));
  ASSERT_EQ(copy->field_count(), original->field_count());
  for (std::size_t i = 0; i < copy->field_count(); ++i) {
    EXPECT_EQ(copy->field_name(i), original->field_name(i));
    EXPECT_EQ(copy->field_kind(i), original->field_kind(i));
    EXPECT_EQ(copy->field_style(i), original->field_style(i));
  }
  EXPECT_EQ(copy->icon(), original->icon());
}

TEST_F(DuplicateTest, TypesGiveUpAfterTheLastAttemptWithItsError) {
  // Commits a type under the given name so that the duplicate cannot take it.
  auto occupy = [&](std::u16string name) {
    auto type = db->new_type();
    type->set_name(name);
    type->commit();
  };
  occupy(u"Notes copy");
  // Occupies every name from "copy" up to copy (kDuplicateTypeAttempts), so each attempt finds its
  // name taken.
  for (int n = 2; n <= kDuplicateTypeAttempts; ++n) occupy(duplicate_type_name(u"Notes", n));
  const std::size_t types = db->type_count();
  try {
    duplicate_type(*db, 13);
    ADD_FAILURE() << "a duplicate was made";
  } catch (const wallet::WalletError& e) {
    EXPECT_EQ(e.code(), u"TypeNameExists");
  }
  // The failed duplicate leaves no type behind.
  EXPECT_EQ(db->type_count(), types);
}

TEST_F(DuplicateTest, RecordsKeepEverythingAndEndInOneCopy) {
  auto source = db->new_record(18);  // Web Logins: icon 0x2c
  source->set_name(u"Bank portal");
  source->set_tags(u"##starred## work");
  source->set_notes(u"line one\r\nline two");
  source->set_icon(0);  // its own icon, not its type's
  source->set_value(0, u"anna");
  source->set_value(1, u"s3cret");
  source->set_value(2, u"https://bank.example.com");
  source->commit();

  // Two duplicates of one source both end in a single " copy". Unlike types, record copies are not
  // numbered.
  const std::int32_t first = duplicate_record(*db, source->id());
  const std::int32_t second = duplicate_record(*db, source->id());
  for (std::int32_t id : {first, second}) {
    const auto copy = db->get_record(id);
    EXPECT_EQ(copy->name(), u"Bank portal copy");
    EXPECT_TRUE(copy->is_starred());
    EXPECT_EQ(copy->tags(), source->tags());
    EXPECT_EQ(copy->notes(), source->notes());
    EXPECT_EQ(copy->type_id(), 18);
    EXPECT_EQ(copy->icon(), 0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copy->value(i), source->value(i));
  }
}

}  // namespace
}  // namespace tovr::app
