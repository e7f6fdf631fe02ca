// Records and record types: setters, the unassigned type, commit, remove and copy on write.
#include <gtest/gtest.h>

#include <functional>

#include "support/process_state.h"
#include "wallet/builtins.h"
#include "wallet_test_support.h"

namespace tovr::wallet {
namespace {

using test::WalletFixture;

// Runs f and returns the code of the WalletError it throws, or "(none)" if it returns normally.
// Other exceptions pass through.
std::u16string error_code(const std::function<void()>& f) {
  try {
    f();
  } catch (const WalletError& e) {
    return e.code();
  }
  return u"(none)";
}

// Tags are split on commas, semicolons, colons and white space. Only A to Z are lowercased,
// duplicates are merged, and the rest is sorted by code unit.
TEST(RecordSetters, TagsAreNormalised) {
  struct Case {
    std::u16string text, tags;
  } cases[] = {
      {u"Work, home;WORK  travel", u"home travel work"},
      {u"a:b\tc\r\nd", u"a b c d"},
      {u"  ,;: ", u""},
      {u"##Starred## zeta Alpha", u"##starred## alpha zeta"},
      {u"\u00c9t\u00e9 b", u"b \u00c9t\u00e9"},  // only A to Z fold; ordinal order
  };
  for (const auto& c : cases) {
    // A Record built with nullptr as its database still takes setters. Any change marks it dirty.
    Record record(nullptr);
    record.set_tags(c.text);
    EXPECT_EQ(record.tags(), c.tags);
    EXPECT_TRUE(record.is_dirty());
  }
  Record record(nullptr);
  // Starring needs "##starred##" as a whole tag. "##starred##y" is a different tag.
  record.set_tags(u"x ##starred##");
  EXPECT_TRUE(record.is_starred());
  record.set_tags(u"x ##starred##y");
  EXPECT_FALSE(record.is_starred());
}

// Value indexes run from 0 to 14. Index 15 is ignored. Setting index 3 first fills indexes 1 and 2
// with empty strings.
TEST(RecordSetters, ValuesGrowUpToFifteen) {
  Record record(nullptr);
  record.set_value(0, u"first");
  record.set_value(15, u"ignored");
  EXPECT_EQ(record.value_count(), 1u);
  record.set_value(3, u"fourth");
  ASSERT_EQ(record.value_count(), 4u);
  EXPECT_EQ(record.value(1), u"");
  EXPECT_EQ(record.value(2), u"");
  EXPECT_EQ(record.value(3), u"fourth");
  record.set_value(14, u"last");
  EXPECT_EQ(record.value_count(), 15u);
}

TEST(RecordTypeSetters, FieldsAndTheirErrors) {
  RecordType type(nullptr);
  // A rejected name throws EmptyName before anything changes, so the type stays clean and shows
  // the placeholder name.
  EXPECT_EQ(error_code([&] { type.set_name(u""); }), u"EmptyName");
  EXPECT_FALSE(type.is_dirty());
  EXPECT_EQ(type.display_name(), u"Unnamed");
  type.set_name(u"Keys");
  EXPECT_EQ(type.append_field(u"A", FieldKind::Text), 0u);
  // Index size_t(-1) is past the end, so C is appended at index 1.
  EXPECT_EQ(type.insert_field(static_cast<std::size_t>(-1), u"C", FieldKind::Number,
                              FieldStyle::Password),
            1u);  // past the end: appended
  EXPECT_EQ(type.insert_field(1, u"B", FieldKind::Url), 1u);
  EXPECT_EQ(error_code([&] { type.insert_field(0, u"", FieldKind::Text); }), u"EmptyName");
  EXPECT_EQ(error_code([&] { type.rename_field(0, u""); }), u"EmptyName");
  ASSERT_EQ(type.field_count(), 3u);
  // Inserting B at 1 pushed C to index 2. B was inserted rather than loaded, so it has origin -1.
  EXPECT_EQ(type.fields()[2].flags, 0x105u);
  EXPECT_EQ(type.fields()[1].origin, -1);

  type.set_field_style(0, FieldStyle::Account);
  type.set_field_kind(0, FieldKind::Phone);
  // Style and kind share the flags word. Setting the style back to Normal clears the 0x200 bit and
  // leaves the kind's bits from set_field_kind.
  EXPECT_EQ(type.fields()[0].flags, 0x201u);
  type.set_field_style(0, FieldStyle::Normal);
  EXPECT_EQ(type.fields()[0].flags, 0x001u);

  // Trace: A B C becomes B C A after the move to 99 is clamped to the end. Moving index 2 to 0
  // gives A B C again. Removing 1 leaves A C, and renaming 1 gives A Sea.
  type.move_field(0, 99);  // clamped to the end
  EXPECT_EQ(type.field_name(2), u"A");
  type.move_field(2, 0);
  type.remove_field(1);
  type.rename_field(1, u"Sea");
  EXPECT_EQ(type.field_name(0), u"A");
  EXPECT_EQ(type.field_name(1), u"Sea");

  while (type.field_count() < 15) type.append_field(u"More", FieldKind::Text);
  // A 16th field throws TooManyFields and the count stays at 15.
  EXPECT_EQ(error_code([&] { type.append_field(u"Sixteenth", FieldKind::Text); }),
            u"TooManyFields");
  EXPECT_EQ(type.field_count(), 15u);
}

TEST_F(WalletFixture, UnassignedTypePresentsFifteenTextFields) {
  Ref<RecordType> unassigned = db->get_type(-1);
  EXPECT_EQ(unassigned->id(), -1);
  EXPECT_EQ(unassigned->field_count(), 15u);
  EXPECT_EQ(unassigned->field_name(4), u"Field 5");
  EXPECT_EQ(unassigned->field_kind(14), FieldKind::Text);
  EXPECT_EQ(unassigned->field_style(0), FieldStyle::Normal);
  EXPECT_EQ(unassigned->display_name(), u"Unassigned");
  EXPECT_EQ(unassigned->icon(), 0);
  // Type -1 is made up on request. Its name setter is ignored, and its commit stores nothing, so
  // the version is unchanged.
  WalletObj::make_editable(unassigned);
  unassigned->set_name(u"Renamed");  // ignored
  EXPECT_EQ(unassigned->display_name(), u"Unassigned");
  auto version = db->store().version;
  unassigned->commit();  // never stored
  EXPECT_EQ(db->store().version, version);
}

TEST_F(WalletFixture, SetTypeTakesTheTypesIconUnlessTheUserChangedIt) {
  // A new record without a type is clean. Changing the type makes it dirty.
  Ref<Record> record = db->new_record(-1);
  EXPECT_FALSE(record->is_dirty());  // a record without a type starts clean
  record->set_type(18);              // Web Logins, icon 44
  EXPECT_EQ(record->icon(), 44);
  EXPECT_TRUE(record->is_dirty());
  record->set_type(2);  // still the type's icon: follows to Bank Accounts (12)
  EXPECT_EQ(record->icon(), 12);
  // Once the user sets an icon of their own, later type changes keep it.
  record->set_icon(5);
  record->set_type(18);
  EXPECT_EQ(record->icon(), 5);
  EXPECT_EQ(record->type_id(), 18);
  EXPECT_EQ(record->record_type()->name(), u"Web Logins");
}

// Commit stamps the clock time and gives pending ids in commit order.
TEST_F(WalletFixture, CommitStampsTimeAndGivesPendingIds) {
  Ref<Record> first = add_record(18, u"Mail", {u"me", u"secret"});
  Ref<Record> second = add_record(13, u"Note");
  EXPECT_EQ(first->id(), static_cast<std::int32_t>(0x80000000));
  EXPECT_EQ(second->id(), static_cast<std::int32_t>(0x80000001));
  EXPECT_FALSE(first->is_dirty());
  EXPECT_EQ(first->change_time(), static_cast<std::uint32_t>(kStartTime));
  // The stored line holds the change time in hex, type 18 as "12", icon 44 as "2c", the name and
  // then the values.
  EXPECT_EQ(line(kRecords, first->id()), "6553f100,12,2c,,Mail,,me,secret");
  EXPECT_EQ(db->store().version, 2u);
  EXPECT_EQ(db->store().modified, static_cast<std::uint32_t>(kStartTime));

  // A clean object is not stored again; a fresh type that was never changed is not stored at all.
  first->commit();
  db->new_type()->commit();
  EXPECT_EQ(db->store().version, 2u);
  EXPECT_TRUE(db->store().list(kTypes, kPending).empty());
}

TEST_F(WalletFixture, ChangeTimeIncludesTheServiceClockOffset) {
  Ref<Record> record;
  {
    // The guard adds a 100-second correction to the time that commit stamps, for as long as it is
    // in scope.
    const tovr::test::ClockCorrectionGuard ahead({100, 1});
    record = add_record(13, u"Later");
  }
  EXPECT_EQ(record->change_time(), static_cast<std::uint32_t>(kStartTime + 100));
}

TEST_F(WalletFixture, RemoveWritesADeletionMarker) {
  Ref<Record> fresh = db->new_record(13);
  // An object that was never committed has id 0, so remove writes no marker.
  fresh->remove();  // id 0: nothing to delete
  EXPECT_EQ(fresh->id(), 0);
  EXPECT_TRUE(db->store().list(kRecords, kPending).empty());

  // The clock moves 16 seconds, so the marker's time is 0x10 past the start time stamped in the
  // line above.
  clock.set_utc(kStartTime + 16);
  Ref<Record> sample = db->get_record(3);
  sample->remove();
  EXPECT_EQ(line(kRecords, 3), "#6553f110");
  EXPECT_TRUE(sample->is_dirty());
}

TEST_F(WalletFixture, TypeNamesAreUniqueIgnoringCase) {
  Ref<RecordType> type = db->new_type();
  type->set_name(u"web logins");
  type->append_field(u"User", FieldKind::Text);
  // Type names clash regardless of case. The failed commit keeps id 0, the edits and the dirty
  // flag.
  EXPECT_EQ(error_code([&] { type->commit(); }), u"TypeNameExists");
  EXPECT_TRUE(type->is_dirty());
  EXPECT_EQ(type->id(), 0);
  EXPECT_EQ(type->field_count(), 1u);  // keeps its edits
  type->set_name(u"Web logins 2");
  type->commit();
  EXPECT_EQ(type->id(), static_cast<std::int32_t>(0x80000000));

  Ref<RecordType> builtin = db->get_type(18);
  WalletObj::make_editable(builtin);
  builtin->set_icon(45);
  // The name check skips the type being committed, so a built-in type can be saved under its own
  // name.
  EXPECT_NO_THROW(builtin->commit());  // finding itself is no conflict
  // find_type_by_name matches the whole name up to the first comma, ignoring case. A prefix such
  // as "Web" gives 0.
  EXPECT_EQ(db->find_type_by_name("WEB LOGINS"), 18);
  EXPECT_EQ(db->find_type_by_name("web logins 2,rest"), static_cast<std::int32_t>(0x80000000));
  EXPECT_EQ(db->find_type_by_name("Web"), 0);
}

TEST_F(WalletFixture, MakeEditableCopiesOnlyWhenShared) {
  Ref<Record> only = db->get_record(1);
  Record* cached = only.get();
  EXPECT_NE(cached->cache_stamp(), 0u);
  // Only the cache and this handle hold the object, so it is taken out of the cache instead of
  // copied. A cache_stamp of 0 marks that it is no longer cached.
  WalletObj::make_editable(only);  // held by the cache and this handle: taken out, not copied
  EXPECT_EQ(only.get(), cached);
  EXPECT_EQ(only->cache_stamp(), 0u);
  EXPECT_FALSE(db->is_cached(kRecords, 1));
  EXPECT_TRUE(only->is_dirty());

  Ref<Record> shared = db->get_record(2);
  Ref<Record> editor = shared;
  // A second holder forces a copy with a single reference, so edits never reach the shared object.
  WalletObj::make_editable(editor);  // someone else holds it: the editor gets a copy
  EXPECT_NE(editor.get(), shared.get());
  EXPECT_EQ(editor->refcount(), 1);
  EXPECT_EQ(editor->id(), 2);
  EXPECT_EQ(editor->name(), shared->name());
  editor->set_name(u"Edited");
  EXPECT_EQ(shared->name(), u"Rimax VISA");

  // A cancelled editor changes nothing: the next fetch reads the stored line again.
  const std::string before = line(kRecords, 2);
  // Dropping both handles without a commit leaves the stored line unchanged, so the next fetch
  // reads the old name.
  editor.reset();
  shared.reset();
  EXPECT_EQ(line(kRecords, 2), before);
  EXPECT_EQ(db->get_record(2)->name(), u"Rimax VISA");
}

}  // namespace
}  // namespace tovr::wallet
