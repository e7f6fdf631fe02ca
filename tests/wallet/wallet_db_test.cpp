// The database: lists and indexes, caches, type change propagation, notices, files and passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "wallet/builtins.h"
#include "wallet/name_compare.h"
#include "wallet/object_line.h"
#include "wallet/record_set.h"
#include "wallet/store_maintenance.h"
#include "wallet_test_support.h"

namespace tovr::wallet {
namespace {

using test::MemoryFiles;
using test::RecordingMonitor;
using test::WalletFixture;

std::vector<std::int32_t> range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// The fixture wallet is built from the built-in objects, with type ids 1 to 18 and record ids 1 to
// 6. records_of_type counts the records that use a type id: -1 means no type and counts zero here,
// and type 1 has no sample record.
TEST_F(WalletFixture, FreshWalletListsTheBuiltInObjects) {
  EXPECT_FALSE(db->no_database());
  EXPECT_FALSE(db->is_dirty());  // saved, though without a path nothing was written
  EXPECT_EQ(files.saves, 0);
  EXPECT_EQ(db->ids(kTypes), range(1, 18));
  EXPECT_EQ(db->ids(kRecords), range(1, 6));
  EXPECT_EQ(db->type_at(0)->name(), u"Appliances");
  EXPECT_EQ(db->record_at(3)->name(), u"Central Airways");
  EXPECT_EQ(db->records_of_type(2), 1);
  EXPECT_EQ(db->records_of_type(18), 1);
  EXPECT_EQ(db->records_of_type(1), 0);
  EXPECT_EQ(db->records_of_type(-1), 0);
  ASSERT_EQ(db->tag_count(), 2u);
  EXPECT_EQ(db->tag(0), u"biz");
  EXPECT_EQ(db->tag_record_count(0), 2);
  EXPECT_EQ(db->tag(1), u"sample");
  EXPECT_EQ(db->tag_record_count(1), 6);
  EXPECT_EQ(db->key(), Key{});
  EXPECT_EQ(db->previous_key(), nullptr);
}

// The lists read names and icons from the lines; they must agree with the objects, escapes,
// deleted and unknown ids included.
TEST_F(WalletFixture, LineAccessorsAgreeWithTheObjects) {
  // The name holds a comma, a backslash and non-ASCII letters. The name accessors read the stored
  // line rather than the object, so they must undo the same escaping that commit applied.
  Ref<Record> odd = db->new_record(13);
  odd->set_name(u"Comma, back\\slash and \u00e9t\u00e9");
  odd->set_icon(41);
  odd->commit();
  for (std::int32_t id : db->ids(kRecords)) {
    Ref<Record> record = db->get_record(id);
    EXPECT_EQ(db->record_name(id), record->name());
    EXPECT_EQ(db->record_icon(id), record->icon());
  }
  EXPECT_EQ(db->record_name(odd->id()), u"Comma, back\\slash and \u00e9t\u00e9");
  EXPECT_EQ(db->record_icon(odd->id()), 41);
  for (std::int32_t id : db->ids(kTypes)) {
    EXPECT_EQ(db->type_display_name(id), db->get_type(id)->display_name());
    EXPECT_EQ(db->type_icon(id), db->get_type(id)->icon());
  }
  EXPECT_EQ(db->type_display_name(-1), u"Unassigned");
  EXPECT_EQ(db->type_icon(-1), 0);

  // A removed record's line becomes a deletion marker, so the line accessors give an empty name
  // and icon 0. An id past the end of the list gives the same.
  const std::int32_t gone = db->ids(kRecords).front();
  db->get_record(gone)->remove();
  EXPECT_EQ(db->record_name(gone), u"");
  EXPECT_EQ(db->record_icon(gone), 0);
  EXPECT_EQ(db->record_name(0x7000), u"");
}

// Removing committed record 2 leaves its marker in place, so the committed list keeps six entries
// and ids 3 to 6 keep their positions. The pending record follows with id 0x80000000, which is
// pending position 0.
TEST_F(WalletFixture, DeletingKeepsPositions) {
  Ref<Record> added = add_record(13, u"Extra");
  db->get_record(2)->remove();
  EXPECT_EQ(db->record_count(), 6u);
  EXPECT_EQ(db->ids(kRecords),
            (std::vector<std::int32_t>{1, 3, 4, 5, 6, static_cast<std::int32_t>(0x80000000)}));
  EXPECT_EQ(db->store().list(kRecords, kCommitted).size(), 6u);
  EXPECT_EQ(db->get_record(3)->name(), u"Gmail");
  // Record 2 was one of the two "biz" records and the only record of type 6, so both counts drop.
  EXPECT_EQ(db->tag_record_count(0), 1);  // biz: only one left
  EXPECT_EQ(db->records_of_type(6), 0);
}

// Tags are lowercased and the tag list is sorted by code unit. "##starred##" comes first because
// '#' sorts before every letter.
TEST_F(WalletFixture, TagsAndTypeUsageFollowChanges) {
  Ref<Record> record = db->new_record(-1);
  record->set_tags(u"Travel ##starred##");
  record->commit();
  EXPECT_EQ(db->records_of_type(-1), 1);
  std::vector<std::u16string> tags;
  for (std::size_t i = 0; i < db->tag_count(); ++i) tags.push_back(db->tag(i));
  EXPECT_EQ(tags, (std::vector<std::u16string>{u"##starred##", u"biz", u"sample", u"travel"}));
}

// The fixture adds a 19th type named "Three" and three records. The type's records cover a full
// value list, a short value list with an icon of the user's own, and a record of another type that
// no type edit may touch.
class TypePropagation : public WalletFixture {
 protected:
  // A type with the fields A, B, C (icon 7) and two records of it, one with the user's own icon.
  void SetUp() override {
    // The base SetUp must run first, because it creates db, the clock and the monitor used below.
    WalletFixture::SetUp();
    Ref<RecordType> type = db->new_type();
    type->set_name(u"Three");
    type->set_icon(7);
    for (auto name : {u"A", u"B", u"C"}) type->append_field(name, FieldKind::Text);
    type->commit();
    type_id = type->id();
    first = add_record(type_id, u"first", {u"a1", u"b1", u"c1"})->id();
    Ref<Record> second = add_record(type_id, u"second", {u"a2", u"b2"});
    // add_record returns a committed object that the cache may share, so the record is made
    // editable before it is changed again.
    WalletObj::make_editable(second);
    second->set_icon(9);
    second->commit();
    second_id = second->id();
    other = add_record(18, u"other", {u"u", u"p"})->id();
    // The notices from building the fixture are dropped, so each test sees only the notices its
    // own changes caused.
    monitor.notices.clear();
  }
  // make_editable gives the caller a private copy whenever the cached type is also held elsewhere,
  // so edits stay off the stored version until commit.
  Ref<RecordType> edit_type() {
    Ref<RecordType> type = db->get_type(type_id);
    WalletObj::make_editable(type);
    return type;
  }
  // Collects every stored value of a freshly fetched record, in field order.
  std::vector<std::u16string> values(std::int32_t id) {
    Ref<Record> record = db->get_record(id);
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < record->value_count(); ++i) out.push_back(record->value(i));
    return out;
  }

  std::int32_t type_id = 0, first = 0, second_id = 0, other = 0;
};

// Removing field B (index 1) moves each value with its field. For the first record, "a1, b1, c1"
// becomes "a1, c1". The second record had no C value, so only "a2" is left.
TEST_F(TypePropagation, RemovingAFieldCarriesValuesByField) {
  const std::string other_line = line(kRecords, other);
  Ref<RecordType> type = edit_type();
  type->remove_field(1);
  type->commit();
  EXPECT_EQ(values(first), (std::vector<std::u16string>{u"a1", u"c1"}));
  EXPECT_EQ(values(second_id), std::vector<std::u16string>{u"a2"});  // an empty last value
  EXPECT_EQ(line(kRecords, other), other_line);
  EXPECT_EQ(monitor.notices,
            std::vector<unsigned>{kTypesChanged |
                                  kRecordsChanged});  // one notice, the records' own are held back

  // The committed type now matches its stored version: committing it again rewrites nothing.
  const std::string first_line = line(kRecords, first);
  // Renaming a field moves no value, so the first record's line must stay byte for byte the same.
  type->rename_field(0, u"Renamed");
  type->commit();
  EXPECT_EQ(line(kRecords, first), first_line);
}

// Trace: moving C from 2 to 0 gives C A B, and inserting New at 1 gives C New A B. So "a1, b1, c1"
// becomes "c1, '', a1, b1", and the second record's missing C value becomes the leading empty
// string.
TEST_F(TypePropagation, MovingAndInsertingFieldsKeepValuesWithTheirFields) {
  Ref<RecordType> type = edit_type();
  type->move_field(2, 0);                          // C A B
  type->insert_field(1, u"New", FieldKind::Text);  // C New A B
  type->commit();
  EXPECT_EQ(values(first), (std::vector<std::u16string>{u"c1", u"", u"a1", u"b1"}));
  EXPECT_EQ(values(second_id), (std::vector<std::u16string>{u"", u"", u"a2", u"b2"}));
}

// Appending at the end and renaming leave every value at its index. Only the type's own line
// changes, and only kTypesChanged is sent.
TEST_F(TypePropagation, AddingAFieldAtTheEndOrRenamingRewritesNoRecord) {
  const std::string first_line = line(kRecords, first);
  Ref<RecordType> type = edit_type();
  type->append_field(u"D", FieldKind::Number);
  type->rename_field(0, u"Alpha");
  type->commit();
  EXPECT_EQ(line(kRecords, first), first_line);
  EXPECT_EQ(monitor.notices, std::vector<unsigned>{kTypesChanged});
}

// The first record carried the type's icon 7 and follows it to 8. The second record's own icon 9
// is kept.
TEST_F(TypePropagation, IconChangeFollowsOnlyRecordsWithTheTypesIcon) {
  Ref<RecordType> type = edit_type();
  type->set_icon(8);
  type->commit();
  EXPECT_EQ(db->get_record(first)->icon(), 8);
  EXPECT_EQ(db->get_record(second_id)->icon(), 9);
  EXPECT_EQ(values(first), (std::vector<std::u16string>{u"a1", u"b1", u"c1"}));
}

// The fixture raised the type count to 19, so removing that type brings it back to 18. Both of its
// records move to id -1. Only the record that showed the type's icon falls back to icon 0.
TEST_F(TypePropagation, DeletingATypeLeavesItsRecordsWithoutType) {
  EXPECT_EQ(db->records_of_type(-1), 0);
  EXPECT_EQ(db->records_of_type(type_id), 2);
  db->get_type(type_id)->remove();
  EXPECT_EQ(db->get_record(first)->type_id(), -1);
  EXPECT_EQ(db->get_record(first)->icon(), 0);
  EXPECT_EQ(db->get_record(second_id)->icon(), 9);
  EXPECT_EQ(values(first), (std::vector<std::u16string>{u"a1", u"b1", u"c1"}));
  EXPECT_EQ(db->records_of_type(-1), 2);
  EXPECT_EQ(db->type_count(), 18u);
}

// After 64 added records there are 70 in all. Fetching each once fills the cache to its limit of
// 64 unused objects, so the first six fetched (ids[0] to ids[5]) were evicted.
TEST_F(WalletFixture, CacheEvictsTheLeastRecentlyHandedOutObjectNotInUse) {
  for (int i = 0; i < 64; ++i) add_record(13, u"r" + to_decimal(static_cast<std::uint32_t>(i)));
  const auto& all = db->ids(kRecords);
  ASSERT_EQ(all.size(), 70u);
  const std::vector<std::int32_t> ids(all.begin(), all.end());

  for (std::int32_t id : ids) db->get_record(id);
  EXPECT_EQ(db->cache_size(kRecords), 64u);
  EXPECT_FALSE(db->is_cached(kRecords, ids[5]));  // the oldest hand-outs went first
  EXPECT_TRUE(db->is_cached(kRecords, ids[6]));

  // Fetching ids[6] again makes it the newest. Fetching ids[0] then brings it back and evicts the
  // oldest unused object, which is now ids[7].
  db->get_record(ids[6]);  // handed out again: now the newest
  db->get_record(ids[0]);
  EXPECT_TRUE(db->is_cached(kRecords, ids[6]));
  EXPECT_FALSE(db->is_cached(kRecords, ids[7]));

  // While every handle is held, none of the objects can be evicted, so the cache grows past 64 to
  // all 70.
  std::vector<Ref<Record>> held;
  for (std::int32_t id : ids) held.push_back(db->get_record(id));
  EXPECT_EQ(db->cache_size(kRecords), 70u);  // nothing in use is evicted
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(held[i]->id(), ids[i]);
  EXPECT_EQ(db->get_record(ids[0]).get(), held[0].get());
}

// The record set listens to the database's notices. Adding a record and committing a type update
// it without being asked, and "Aardvarks" sorts first among the type names.
TEST_F(WalletFixture, NoticesReachTheMonitorAndTheRecordSet) {
  Ref<RecordSet> set = db->create_record_set();
  EXPECT_EQ(set->record_count(), 6u);
  add_record(13, u"Added");
  EXPECT_EQ(set->record_count(), 7u);
  Ref<RecordType> type = db->new_type();
  type->set_name(u"Aardvarks");
  type->commit();
  EXPECT_EQ(set->type_ids().front(), type->id());
  // Closing sends kEverythingChanged. The set then empties but still lists the no-type entry -1.
  db->close();
  EXPECT_TRUE(db->no_database());
  EXPECT_EQ(set->record_count(), 0u);
  EXPECT_EQ(set->type_ids(), std::vector<std::int32_t>{-1});
  EXPECT_EQ(monitor.notices,
            (std::vector<unsigned>{kRecordsChanged, kTypesChanged, kEverythingChanged}));

  // A cached object is dropped by a notice for its id; its holder keeps it, unshared.
  db->create(u"", u"");
  Ref<Record> held = db->get_record(1);
  // A notice for id 1 drops the cached object. cache_stamp 0 shows that the held object left the
  // cache, so the next fetch builds a new object.
  db->notify(kRecordsChanged, 1);
  EXPECT_EQ(held->cache_stamp(), 0u);
  EXPECT_NE(db->get_record(1).get(), held.get());
}

TEST_F(WalletFixture, FilterRecordsOnTheLines) {
  add_record(18, u"Zephyr Mail", {u"me@example.org", u"Pass,Word"})->id();
  Ref<Record> starred = db->new_record(13);
  starred->set_name(u"Starred note");
  starred->set_notes(u"line one\r\nline TWO");
  starred->set_tags(u"##starred## home");
  starred->commit();
  // A pending id is the pending position with the top bit set. pending(0) is "Zephyr Mail" and
  // pending(1) is the starred note.
  const auto pending = [](std::uint32_t p) { return static_cast<std::int32_t>(0x80000000u | p); };
  struct Case {
    std::int32_t type;
    std::u16string text, tags;
    std::vector<std::int32_t> ids;
  } cases[] = {
      {0, u"", u"", {1, 2, 3, 4, 5, 6, pending(0), pending(1)}},
      {18, u"", u"", {5, pending(0)}},
      {-1, u"", u"", {}},
      {0, u"ZEPHYR", u"", {pending(0)}},       // case-insensitive
      {0, u"pass,word", u"", {pending(0)}},    // an escaped comma matches a comma of the text
      {0, u"mail,me", u"", {}},                // ... never the one between two fields
      {0, u"one\r\nline", u"", {pending(1)}},  // notes with their line break
      {0, u"biz", u"", {1, 2}},                // the tags field is searched too
      {0, u"sample record", u"", {1, 2, 3, 4, 5, 6}},
      {0, u"example.com", u"sample", {3, 5}},
      {0, u"", u"##starred##", {pending(1)}},
      {0, u"", u"sample biz", {1, 2}},
      {0, u"", u"samp", {}},  // tags match whole words only
      {2, u"", u"biz", {1}},
      {0, u"1f", u"", {}},            // the type and icon fields are not searched
      {0, u"2c", u"", {pending(0)}},  // icon 2c in many lines, "\x2c" in one value only
  };
  // Each case checks filter_records directly on normalised search text, and then the same filter
  // applied through a RecordSet.
  Ref<RecordSet> set = db->create_record_set();
  for (const auto& c : cases) {
    EXPECT_EQ(db->filter_records(c.type, search_form(c.text), search_form(c.tags)), c.ids)
        << to_system_utf8(c.text) << " / " << to_system_utf8(c.tags);
    set->set_filter(c.type, c.text, c.tags);
    EXPECT_EQ(set->record_count(), c.ids.size());
  }
}

// The filter is set before the records are added, so the set picks them up from notices alone.
TEST_F(WalletFixture, RecordSetSortsByNameThenType) {
  Ref<RecordSet> set = db->create_record_set();
  set->set_filter(13, u"", u"");
  for (auto name : {u"Card", u"Zoo", u"1st", u"Cards"}) add_record(13, name);
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < set->record_count(); ++i) names.push_back(set->record_at(i)->name());
  // Letters sort before punctuation, which sorts before digits.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Cards", u"Card", u"Zoo",
                                                u"* Click \"New\" to add a new record", u"1st"}));

  // Equal names: by type name (Appliances < Notes < Web Logins), no type last.
  set->set_filter(0, u"twin", u"");
  // The four names differ only in case. Ties are broken by type name, and the record with no type
  // (-1) comes last.
  std::int32_t web = add_record(18, u"Twin")->id();
  std::int32_t none = add_record(-1, u"twin")->id();
  std::int32_t note = add_record(13, u"TWIN")->id();
  std::int32_t appliance = add_record(1, u"Twin")->id();
  EXPECT_EQ(set->record_ids(), (std::vector<std::int32_t>{appliance, note, web, none}));

  // The type list holds the 18 types by name, followed by -1 shown as "Unassigned".
  const auto& types = set->type_ids();
  ASSERT_EQ(types.size(), 19u);
  EXPECT_EQ(set->type_at(0)->name(), u"Appliances");
  EXPECT_EQ(set->type_at(17)->name(), u"Web Logins");
  EXPECT_EQ(types.back(), -1);
  EXPECT_EQ(set->type_at(18)->display_name(), u"Unassigned");
}

// Many records with names from a small alphabet (so that names collide, differ only in case, or
// are prefixes of each other), in the order name_compare and type_compare define. With a zero
// byte in some names the set sorts without keys; the order must be the same kind of order.
TEST_F(WalletFixture, RecordSetOrderMatchesTheComparisons) {
  // The test runs twice: once without zero bytes and once with a zero byte allowed in names, which
  // switches the set to sorting without keys.
  for (bool zero_bytes : {false, true}) {
    // Any byte but "," and line breaks can stand in a stored name.
    std::string alphabet = "aAbB 1~_\\\x7f\xc3\xa9";
    if (zero_bytes) alphabet.push_back('\0');
    // Fixed seeds make both runs repeatable.
    std::mt19937 rng(zero_bytes ? 7 : 3);
    DatabaseStore merged = db->store();
    const std::int32_t types[] = {1, 2, 13, 18, -1};
    for (int i = 0; i < 400; ++i) {
      std::string name;
      // Names are 0 to 3 characters long, so empty names, duplicates and prefixes all occur among
      // the 400 lines.
      for (std::size_t n = rng() % 4; n > 0; --n) name.push_back(alphabet[rng() % alphabet.size()]);
      // The lines are built directly in the stored form, "1,<hex type id>,0,,<name>,,", so they
      // skip the setters' own checks.
      merged.list(kRecords, kCommitted)
          .push_back("1," + hex_text(static_cast<std::uint32_t>(types[rng() % 5])) + ",0,," + name +
                     ",,");
    }
    // The fixture has no pending objects, so both renumbering maps can be empty.
    db->apply_merged_store(merged, {}, {});
    Ref<RecordSet> set = db->create_record_set();
    const auto& ids = set->record_ids();
    ASSERT_EQ(ids.size(), db->record_count());
    // Adjacent pairs must not decrease by name_compare. Where names are equal, they must not
    // decrease by type_compare either.
    for (std::size_t i = 1; i < ids.size(); ++i) {
      const std::string& a = line(kRecords, ids[i - 1]);
      const std::string& b = line(kRecords, ids[i]);
      int by_name =
          name_compare(line_field(a, record_field::kName), line_field(b, record_field::kName));
      ASSERT_LE(by_name, 0) << a << " / " << b;
      if (by_name == 0) {
        ASSERT_LE(db->type_compare(record_type_id(a), record_type_id(b)), 0) << a << " / " << b;
      }
    }
    // Comparing the sorted ids proves that the set lists each record exactly once.
    std::vector<std::int32_t> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> all(db->ids(kRecords).begin(), db->ids(kRecords).end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);
  }
}

TEST_F(WalletFixture, CopyStoreIfUnchanged) {
  // The snapshot holds only the version and modified time. While those still match the database,
  // copy_store_if_unchanged fills in the rest.
  DatabaseStore snapshot;
  snapshot.version = db->store().version;
  snapshot.modified = db->store().modified;
  db->copy_store_if_unchanged(snapshot);
  EXPECT_EQ(snapshot, db->store());

  // The commit raises the store version, so the second copy must refuse with DatabaseModified.
  add_record(13, u"Since the snapshot");
  try {
    db->copy_store_if_unchanged(snapshot);
    FAIL() << "no error";
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"DatabaseModified");
    EXPECT_EQ(e.message(), u"Sync was canceled because data was modified while syncing");
  }
}

TEST_F(WalletFixture, ApplyMergedStoreRenumbersLiveObjects) {
  Ref<RecordType> type = db->new_type();
  type->set_name(u"Mine");
  type->commit();
  Ref<Record> record = add_record(type->id(), u"Mine too");
  Ref<Record> cached = db->get_record(record->id());
  EXPECT_EQ(record->id(), static_cast<std::int32_t>(0x80000000));

  // What a merge makes of it: both pending objects got committed ids 19 and 7.
  DatabaseStore merged = db->store();
  // The pending type moves to committed position 18, which is id 19.
  auto& types = merged.list(kTypes, kCommitted);
  types.push_back(merged.list(kTypes, kPending)[0]);
  merged.list(kTypes, kPending).clear();
  auto& records = merged.list(kRecords, kCommitted);
  // The record's type field changes from the pending type id 0x80000000 to 13, which is 19 in hex.
  // The record is appended at committed position 6, which is id 7.
  std::string moved = merged.list(kRecords, kPending)[0];
  moved.replace(moved.find(",80000000,"), 10, ",13,");
  records.push_back(moved);
  merged.list(kRecords, kPending).clear();
  const std::uint32_t version = db->store().version;
  monitor.notices.clear();

  // The clock moves on so the test can see that apply_merged_store stamps the modified time.
  clock.set_utc(kStartTime + 60);
  // Each map gives the new committed id for each pending position: types 0 to 19, records 0 to 7.
  // Every live handle, the cached one included, is renumbered in place.
  db->apply_merged_store(merged, {19}, {7});
  EXPECT_EQ(type->id(), 19);
  EXPECT_EQ(record->id(), 7);
  EXPECT_EQ(record->type_id(), 19);
  EXPECT_EQ(cached->id(), 7);
  // The raised version and the modified stamp are also written back into the caller's merged
  // store, which then equals the database's store.
  EXPECT_EQ(db->store().version, version + 1);
  EXPECT_EQ(merged.version, version + 1);
  EXPECT_EQ(merged.modified, static_cast<std::uint32_t>(kStartTime + 60));
  EXPECT_EQ(db->store(), merged);
  EXPECT_TRUE(db->is_dirty());
  EXPECT_EQ(monitor.notices, std::vector<unsigned>{kTypesChanged | kRecordsChanged});
  EXPECT_EQ(db->get_record(7)->name(), u"Mine too");

  // Changing the renumbered record now replaces its committed line.
  WalletObj::make_editable(record);
  record->set_name(u"Renamed");
  record->commit();
  EXPECT_EQ(db->get_record(7)->name(), u"Renamed");
}

TEST_F(WalletFixture, ApplyMergedStoreRefusesAChangedDatabaseAndReloadsOnAShortMap) {
  Ref<Record> record = add_record(13, u"Pending");
  DatabaseStore stale = db->store();
  // A version behind the database's must throw and leave the store exactly as it was.
  stale.version -= 1;
  const DatabaseStore before = db->store();
  EXPECT_THROW(db->apply_merged_store(stale, {}, {0}), WalletError);
  EXPECT_EQ(db->store(), before);

  DatabaseStore merged = db->store();
  monitor.notices.clear();
  // The record map is shorter than the pending record list. Live objects cannot be renumbered, so
  // everything is reloaded with a single kEverythingChanged.
  db->apply_merged_store(merged, {}, {});  // the record's pending position is not in the map
  EXPECT_EQ(monitor.notices, std::vector<unsigned>{kEverythingChanged});
}

TEST(StoreMaintenance, RepairClearsReferencesToMissingTypes) {
  DatabaseStore store;
  // Type positions: position 0 is id 1 ("A"), position 1 is an empty line, position 2 is a
  // deletion marker, and pending "B" is id 0x80000000.
  store.list(kTypes, kCommitted) = {"0,1,A,", "", "#5"};
  store.list(kTypes, kPending) = {"0,1,B,"};
  store.list(kRecords, kCommitted) = {
      "1,1,0,,ok,,",
      "1,2,0,,empty type,,",
      "1,3,0,,deleted type,,",
      "1,4,0,,past the end,,",
      "1,80000000,0,,pending ok,,",
      "1,80000001,0,,pending past,,",
      "1,ffffffff,0,,none,,",
      "#9",
      "",
  };
  // Six references are cleared: id 2 (empty line), id 3 (deleted), id 4 (past the end), 0x80000001
  // (past the pending list), the pending type 0 and the damaged "5". The ffffffff line already had
  // no type and is not counted. "#9" and "" hold no object and are skipped.
  store.list(kRecords, kPending) = {"1,0,0,,zero,,", "5"};
  EXPECT_EQ(repair_type_references(store), 6);
  std::vector<std::int32_t> types;
  for (const auto& l : store.list(kRecords, kCommitted))
    if (!holds_no_object(l)) types.push_back(record_type_id(l));
  EXPECT_EQ(types, (std::vector<std::int32_t>{1, -1, -1, -1, static_cast<std::int32_t>(0x80000000),
                                              -1, -1}));
  // A cleared reference is written as ffffffff, which is -1 in the line's hex field.
  EXPECT_EQ(store.list(kRecords, kCommitted)[1], "1,ffffffff,0,,empty type,,");
  EXPECT_EQ(store.list(kRecords, kPending)[0], "1,ffffffff,0,,zero,,");
  // A line too short to hold a type field gets one appended.
  EXPECT_EQ(store.list(kRecords, kPending)[1], "5,ffffffff");  // damaged: no type_id field
}

// A wallet whose committed lists go past the shared ids: 70 types (position 66 deleted) and 70
// records, some of them using the account's types.
DatabaseStore account_store() {
  // Type ids are positions plus one. Record r3 uses id 66 (position 65, T65), r68 uses id 67
  // (position 66, deleted), and r69 uses id 68 (position 67, T67). Record position 65 is an empty
  // line.
  DatabaseStore store;
  for (int p = 0; p < 70; ++p)
    store.list(kTypes, kCommitted).push_back(p == 66 ? "#5" : "1,1,T" + std::to_string(p) + ",");
  store.list(kTypes, kPending).push_back("1,1,Local,");
  for (int p = 0; p < 70; ++p) {
    std::int32_t type = p == 3    ? 66
                        : p == 68 ? 67
                        : p == 69 ? 68
                                  : 1;  // ids 66 67 68 = positions 65 66 67
    store.list(kRecords, kCommitted)
        .push_back(p == 65 ? ""
                           : "1," + hex_text(static_cast<std::uint32_t>(type)) + ",0,,r" +
                                 std::to_string(p) + ",,");
  }
  store.list(kRecords, kPending).push_back("1,80000000,0,,local,,");
  store.version = 3;
  return store;
}

// Committed positions 64 and up move to the end of the pending lists, after the one existing
// pending object. The committed lists are cut to 64.
TEST(StoreMaintenance, AccountObjectsBecomePending) {
  DatabaseStore store = account_store();
  move_account_objects_to_pending(store);
  const auto& types = store.list(kTypes, kPending);
  ASSERT_EQ(types.size(), 1u + 5u);  // T64 T65 T67 T68 T69 (T66 was deleted)
  EXPECT_EQ(types[1], "1,1,T64,");
  EXPECT_EQ(types[3], "1,1,T67,");
  EXPECT_EQ(store.list(kTypes, kCommitted).size(), 64u);
  const auto& records = store.list(kRecords, kPending);
  ASSERT_EQ(records.size(), 1u + 5u);  // r64 r66 r67 r68 r69; the empty line at 65 is dropped
  EXPECT_EQ(store.list(kRecords, kCommitted).size(), 64u);
  // r68 used type id 67 (position 66, deleted): none; r69 used id 68 (T67, now pending 3).
  EXPECT_EQ(records[4], "1,ffffffff,0,,r68,,");
  EXPECT_EQ(records[5], "1,80000003,0,,r69,,");
  // r3 stays committed but follows its type T65 (id 66) to pending position 2.
  EXPECT_EQ(store.list(kRecords, kCommitted)[3], "1,80000002,0,,r3,,");
  EXPECT_EQ(store.list(kRecords, kCommitted)[0], "1,1,0,,r0,,");
}

TEST(StoreMaintenance, CuttingDropsEmptyLinesAtTheNewEnd) {
  DatabaseStore store;
  store.list(kRecords, kCommitted) = {"1,ffffffff,0,,a,,", "", "", "#4"};
  move_account_objects_to_pending(store);
  EXPECT_EQ(store.list(kRecords, kCommitted).size(), 4u);  // nothing past 64; a marker ends it
  store.list(kRecords, kCommitted).pop_back();
  move_account_objects_to_pending(store);
  EXPECT_EQ(store.list(kRecords, kCommitted).size(), 1u);
}

// MemoryFiles stands in for the disk, and its saves field counts writes, so tests can tell when a
// save actually wrote.
class FileBacked : public ::testing::Test {
 protected:
  tovr::test::FakeClock clock;
  MemoryFiles files;
  RecordingMonitor monitor;
  Ref<WalletDB> db = make_ref<WalletDB>(nullptr, &files);
  const std::u16string path = u"/data/wallet.db";

  // The monitor is attached for each test and detached at TearDown.
  void SetUp() override { db->set_monitor(&monitor); }
  void TearDown() override { db->set_monitor(nullptr); }
};

// The expected notices follow the calls: create sends kEverythingChanged, the commit sends
// kRecordsChanged, and close and open each send kEverythingChanged.
TEST_F(FileBacked, CreateSavesAndOpenReadsBack) {
  db->create(path, u"master");
  EXPECT_EQ(files.saves, 1);
  EXPECT_EQ(db->key(), derive_key(u"master"));
  EXPECT_FALSE(db->is_dirty());
  Ref<Record> record = db->new_record(18);
  record->set_name(u"Saved");
  record->commit();
  EXPECT_TRUE(db->is_dirty());
  db->save();
  EXPECT_EQ(files.saves, 2);
  db->save();  // clean: nothing written
  EXPECT_EQ(files.saves, 2);
  // The handle is dropped before close, so no live record outlives the database content it came
  // from.
  record.reset();
  const DatabaseStore saved = db->store();

  db->close();
  EXPECT_TRUE(db->no_database());
  EXPECT_EQ(db->path(), u"");
  EXPECT_EQ(db->record_count(), 0u);
  db->open(path, u"master");
  EXPECT_EQ(db->store(), saved);
  EXPECT_FALSE(db->no_database());
  EXPECT_EQ(db->path(), path);
  EXPECT_EQ(db->record_count(), 7u);
  EXPECT_EQ(monitor.notices, (std::vector<unsigned>{kEverythingChanged, kRecordsChanged,
                                                    kEverythingChanged, kEverythingChanged}));
}

TEST_F(FileBacked, OpenRepairsTypeReferences) {
  DatabaseStore store;
  add_builtins(store);
  // Built-in type position 9 is replaced by a deletion marker.
  store.list(kTypes, kCommitted)[9] = "#5";  // Frequent Flyer deleted, its sample still uses it
  files.files[path] = {derive_key(u"pw"), store};
  db->open(path, u"pw");
  // On open, the sample record that used the deleted type gets id -1. The repair is not counted as
  // an unsaved change, so the database is not dirty.
  EXPECT_EQ(db->get_record(4)->type_id(), -1);
  EXPECT_FALSE(db->is_dirty());
}

// A failed open leaves the database closed with no path. It sends only the kEverythingChanged from
// clearing.
TEST_F(FileBacked, FailedOpenLeavesNoDatabase) {
  db->create(path, u"master");
  monitor.notices.clear();
  try {
    db->open(path, u"wrong");
    FAIL() << "no error";
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"InvalidKey");
  }
  EXPECT_TRUE(db->no_database());
  EXPECT_EQ(db->path(), u"");
  EXPECT_EQ(db->record_count(), 0u);
  EXPECT_EQ(monitor.notices, std::vector<unsigned>{kEverythingChanged});
  // A missing file throws FileError, not WalletError. The save that follows has no path, so saves
  // stays at 1 from create.
  EXPECT_THROW(db->open(u"/data/missing.db", u"master"), file::FileError);
  db->save();
  EXPECT_EQ(files.saves, 1);
}

TEST_F(FileBacked, FailedSaveStaysDirty) {
  db->create(path, u"master");
  db->get_record(1)->remove();
  // A failed write keeps the dirty flag, so the next save tries again and then stores the current
  // content.
  files.fail_saves = true;
  EXPECT_THROW(db->save(), file::FileError);
  EXPECT_TRUE(db->is_dirty());
  files.fail_saves = false;
  db->save();
  EXPECT_FALSE(db->is_dirty());
  EXPECT_EQ(files.files[path].store, db->store());
}

TEST_F(FileBacked, ChangePassword) {
  db->create(path, u"old");
  const std::uint32_t version = db->store().version;
  EXPECT_TRUE(db->check_password(u"old"));
  EXPECT_FALSE(db->check_password(u"Old"));

  // A wrong old password returns false and changes nothing: the key, the version and the file are
  // untouched.
  EXPECT_FALSE(db->change_password(u"wrong", u"new", true));
  EXPECT_EQ(db->key(), derive_key(u"old"));
  EXPECT_EQ(db->store().version, version);
  EXPECT_EQ(files.saves, 1);

  // A successful change raises the version, saves under the new key and keeps the old key as the
  // previous key.
  EXPECT_TRUE(db->change_password(u"old", u"new", true));
  EXPECT_EQ(db->key(), derive_key(u"new"));
  ASSERT_NE(db->previous_key(), nullptr);
  EXPECT_EQ(*db->previous_key(), derive_key(u"old"));
  EXPECT_EQ(db->store().version, version + 1);
  EXPECT_EQ(files.saves, 2);
  EXPECT_EQ(files.files[path].key, derive_key(u"new"));

  // A second change keeps the first previous key rather than the key it replaces. Only
  // forget_previous_key clears it.
  EXPECT_TRUE(db->change_password(u"new", u"newer", false));
  EXPECT_EQ(*db->previous_key(), derive_key(u"old"));  // kept from before
  db->forget_previous_key();
  EXPECT_EQ(db->previous_key(), nullptr);
}

// Clearing restores the built-in objects with version 0. It keeps the path and the current key,
// drops the previous key and saves at once, so the file matches and nothing is dirty.
TEST_F(FileBacked, ClearToDefaultsKeepsPathAndKey) {
  db->create(path, u"master");
  db->change_password(u"master", u"next", true);
  Ref<Record> record = db->new_record(13);
  record->set_name(u"Gone after clearing");
  record->commit();
  db->clear_to_defaults();
  EXPECT_EQ(db->path(), path);
  EXPECT_EQ(db->key(), derive_key(u"next"));
  EXPECT_EQ(db->previous_key(), nullptr);
  EXPECT_EQ(db->record_count(), 6u);
  EXPECT_EQ(db->store().version, 0u);
  EXPECT_FALSE(db->is_dirty());
  EXPECT_EQ(files.files[path].store, db->store());
}

// The 70 committed objects are cut to 64. The records past 64 go to pending (1 + 5), so all 70
// records remain. Record 4 is r3, whose type T65 is now pending. The result is saved right away.
TEST_F(FileBacked, DetachFromAccount) {
  files.files[path] = {derive_key(u"pw"), account_store()};
  db->open(path, u"pw");
  monitor.notices.clear();
  db->detach_from_account();
  EXPECT_EQ(db->store().list(kTypes, kCommitted).size(), 64u);
  EXPECT_EQ(db->store().list(kRecords, kPending).size(), 6u);
  EXPECT_EQ(db->record_count(), 70u);
  EXPECT_EQ(db->get_record(4)->record_type()->name(), u"T65");
  EXPECT_EQ(monitor.notices, std::vector<unsigned>{kEverythingChanged});
  EXPECT_FALSE(db->is_dirty());
  EXPECT_EQ(files.files[path].store, db->store());
}

}  // namespace
}  // namespace tovr::wallet
