// The merge rules: the update pass (one side changed) and the merge (both changed), each case a
// pair of small snapshots and the local snapshot, mapping lists and id report they must give.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "sync/merge.h"
#include "wallet/object_line.h"

namespace tovr::sync {
namespace {

using Lines = std::vector<std::string>;

std::string type_line(std::uint32_t stamp, const std::string& name) {
  return wallet::hex_text(stamp) + ",0," + name + ",";
}
std::string rec(std::uint32_t stamp, std::int32_t type_id, const std::string& name) {
  return wallet::hex_text(stamp) + "," + wallet::hex_text(static_cast<std::uint32_t>(type_id)) +
         ",0,," + name + ",,";
}
std::string tomb(std::uint32_t stamp) { return "#" + wallet::hex_text(stamp); }
constexpr std::int32_t P0 = static_cast<std::int32_t>(wallet::kPendingBit);  // pending position 0
constexpr std::int32_t P3 = static_cast<std::int32_t>(wallet::kPendingBit | 3);

// The four lists of a snapshot.
struct Lists {
  Lines types, types_pending, records, records_pending;

  wallet::DatabaseStore store() const {
    wallet::DatabaseStore s;
    s.list(wallet::kTypes, wallet::kCommitted) = types;
    s.list(wallet::kTypes, wallet::kPending) = types_pending;
    s.list(wallet::kRecords, wallet::kCommitted) = records;
    s.list(wallet::kRecords, wallet::kPending) = records_pending;
    return s;
  }
};

IdMapping ids(std::vector<std::int32_t> types, std::vector<std::int32_t> records) {
  IdMapping m;
  m.of(wallet::kTypes) = std::move(types);
  m.of(wallet::kRecords) = std::move(records);
  return m;
}

void expect_lists(const wallet::DatabaseStore& actual, const Lists& expected) {
  EXPECT_EQ(actual.list(wallet::kTypes, wallet::kCommitted), expected.types);
  EXPECT_EQ(actual.list(wallet::kRecords, wallet::kCommitted), expected.records);
  EXPECT_TRUE(actual.list(wallet::kTypes, wallet::kPending).empty());
  EXPECT_TRUE(actual.list(wallet::kRecords, wallet::kPending).empty());
}

const std::string T1 = type_line(1, "Web");

struct MergeCase {
  const char* name;
  Lists local, remote;
  std::uint32_t pid_type, pid_record;
  Lists expected;
  IdMapping local_ids, remote_ids;
  bool changed;
  IdReport report;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRules, GivesTheExpectedLocalSnapshotIdsAndReport) {
  const MergeCase& c = GetParam();
  wallet::DatabaseStore local = c.local.store();
  wallet::DatabaseStore remote = c.remote.store();
  local.version = 7;
  local.modified = 99;
  SyncMerge merge(local, c.pid_type, c.pid_record);
  EXPECT_EQ(merge.merge(remote), c.changed);
  expect_lists(local, c.expected);
  EXPECT_EQ(merge.mapping(SyncMerge::kLocal), c.local_ids);
  EXPECT_EQ(merge.mapping(SyncMerge::kRemote), c.remote_ids);
  EXPECT_EQ(merge.id_report(), c.report);
  // The result keeps the snapshot's own version and modified: put_database compares them.
  EXPECT_EQ(local.version, 7u);
  EXPECT_EQ(local.modified, 99u);
}

// Each case: name, local, remote, pid_type, pid_record, expected local, local ids, remote ids,
// changed, id report.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sync, MergeRules,
    ::testing::Values(
        MergeCase{"IdenticalNewEntriesOnBothSidesEndUpOnce",
                  {{T1}, {}, {rec(5, 1, "a")}, {rec(20, 1, "x")}},
                  {{T1}, {}, {rec(5, 1, "a")}, {rec(30, 1, "x")}},
                  2, 2,
                  {{T1}, {}, {rec(5, 1, "a"), rec(30, 1, "x")}, {}},
                  ids({}, {2}), ids({}, {2}), true, {2, 0, 2, 1}},
        MergeCase{"NewEntryAnEarlierUploadStoredKeepsItsId",
                  {{T1}, {}, {rec(5, 1, "a")}, {rec(20, 1, "x")}},
                  {{T1}, {}, {rec(5, 1, "a"), rec(20, 1, "x")}, {}},
                  2, 3,
                  {{T1}, {}, {rec(5, 1, "a"), rec(20, 1, "x")}, {}},
                  ids({}, {2}), ids({}, {}), true, {2, 0, 3, 0}},
        MergeCase{"NewerTombstoneDeletes",
                  {{T1}, {}, {rec(5, 1, "a"), rec(6, 1, "b")}, {}},
                  {{T1}, {}, {rec(5, 1, "a"), tomb(9)}, {}},
                  2, 3,
                  {{T1}, {}, {rec(5, 1, "a"), tomb(9)}, {}},
                  ids({}, {}), ids({}, {}), true, {2, 0, 3, 0}},
        MergeCase{"EditNewerThanTheDeletionSurvives",
                  {{T1}, {}, {rec(12, 1, "b2")}, {}},
                  {{T1}, {}, {tomb(9)}, {}},
                  2, 2,
                  {{T1}, {}, {rec(12, 1, "b2")}, {}},
                  ids({}, {}), ids({}, {}), false, {2, 0, 2, 0}},
        MergeCase{"EqualStampsKeepTheLocalEntry",
                  {{T1}, {}, {rec(7, 1, "mine")}, {}},
                  {{T1}, {}, {rec(7, 1, "theirs")}, {}},
                  2, 2,
                  {{T1}, {}, {rec(7, 1, "mine")}, {}},
                  ids({}, {}), ids({}, {}), false, {2, 0, 2, 0}},
        // Taking the peer's newer entry changes local although no list grows: the result must
        // be stored, or this device would keep the old entry while the bookkeeping says both
        // sides are equal.
        MergeCase{"NewerRemoteEditReplacesAndCountsAsChange",
                  {{T1}, {}, {rec(7, 1, "old")}, {}},
                  {{T1}, {}, {rec(8, 1, "new")}, {}},
                  2, 2,
                  {{T1}, {}, {rec(8, 1, "new")}, {}},
                  ids({}, {}), ids({}, {}), true, {2, 0, 2, 0}},
        MergeCase{"EmptyLocalPositionTakesRemoteEmptyRemoteChangesNothing",
                  {{T1}, {}, {"", rec(5, 1, "b")}, {}},
                  {{T1}, {}, {rec(4, 1, "a"), ""}, {}},
                  2, 3,
                  {{T1}, {}, {rec(4, 1, "a"), rec(5, 1, "b")}, {}},
                  ids({}, {}), ids({}, {}), true, {2, 0, 3, 0}},
        MergeCase{"RemoteEntriesPastTheLocalListAreAppended",
                  {{T1}, {}, {rec(5, 1, "a")}, {}},
                  {{T1}, {}, {rec(5, 1, "a"), rec(6, 1, "b"), rec(7, 1, "c")}, {}},
                  2, 4,
                  {{T1}, {}, {rec(5, 1, "a"), rec(6, 1, "b"), rec(7, 1, "c")}, {}},
                  ids({}, {}), ids({}, {}), true, {2, 0, 4, 0}},
        MergeCase{"RecordsWhoseTypeVanishedEndWithoutType",
                  {{T1, type_line(2, "Old")}, {}, {rec(5, 2, "a")}, {}},
                  {{T1, tomb(9)}, {}, {rec(5, 2, "a")}, {}},
                  3, 2,
                  {{T1, tomb(9)}, {}, {rec(5, -1, "a")}, {}},
                  ids({}, {}), ids({}, {}), true, {3, 0, 2, 0}},
        MergeCase{"PendingTypeReferencesRenumberedOnBothSides",
                  {{T1}, {type_line(10, "Lt")}, {}, {rec(11, P0, "la")}},
                  {{T1}, {type_line(12, "Rt")}, {}, {rec(13, P0, "ra")}},
                  5, 3,
                  {{T1, "", "", "", type_line(12, "Rt"), type_line(10, "Lt")},
                   {},
                   {"", "", rec(13, 5, "ra"), rec(11, 6, "la")},
                   {}},
                  ids({6}, {4}), ids({5}, {3}), true, {5, 2, 3, 2}},
        // The peer (a device) moved a committed record to a type it created: the record's newer
        // entry wins and its reference follows the peer's new type.
        MergeCase{"RemoteRecordMovedToItsNewTypeFollowsIt",
                  {{T1}, {}, {rec(5, 1, "a")}, {}},
                  {{T1}, {type_line(9, "Rt")}, {rec(10, P0, "a")}, {}},
                  3, 2,
                  {{T1, "", type_line(9, "Rt")}, {}, {rec(10, 3, "a")}, {}},
                  ids({}, {}), ids({3}, {}), true, {3, 1, 2, 0}},
        MergeCase{"IdenticalNewTypesMatchAndSoDoTheirRecords",
                  {{T1}, {type_line(10, "New")}, {}, {rec(11, P0, "same")}},
                  {{T1}, {type_line(20, "New")}, {}, {rec(21, P0, "same")}},
                  2, 1,
                  {{T1, type_line(20, "New")}, {}, {rec(21, 2, "same")}, {}},
                  ids({2}, {1}), ids({2}, {1}), true, {2, 1, 1, 1}},
        MergeCase{"PendingTombstonesGetNoId",
                  {{T1}, {}, {rec(5, 1, "a")}, {tomb(9), rec(10, 1, "k")}},
                  {{T1}, {}, {rec(5, 1, "a")}, {}},
                  2, 2,
                  {{T1}, {}, {rec(5, 1, "a"), rec(10, 1, "k")}, {}},
                  ids({}, {-1, 2}), ids({}, {}), true, {2, 0, 2, 1}},
        // An empty pending line holds no object: it must neither take an id nor shift the
        // entries after it away from the ids they were given.
        MergeCase{"EmptyPendingLineTakesNoId",
                  {{T1}, {}, {}, {"", rec(10, 1, "k")}},
                  {{T1}, {}, {tomb(3)}, {}},
                  2, 2,
                  {{T1}, {}, {tomb(3), rec(10, 1, "k")}, {}},
                  ids({}, {-1, 2}), ids({}, {}), true, {2, 0, 2, 1}},
        // A new entry matches at most one identical entry of the other side: two identical new
        // records on one side and one on the other end up twice, not once.
        MergeCase{"MatchingPairsEntriesOneToOne",
                  {{T1}, {}, {}, {rec(10, 1, "d"), rec(11, 1, "d")}},
                  {{T1}, {}, {}, {rec(12, 1, "d")}},
                  2, 2,
                  {{T1}, {}, {"", rec(12, 1, "d"), rec(11, 1, "d")}, {}},
                  ids({}, {2, 3}), ids({}, {2}), true, {2, 0, 2, 2}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });
// clang-format on

TEST(MergeRules, IdsComeFromTheServiceCountersAfterPadding) {
  wallet::DatabaseStore local = Lists{{T1}, {}, {rec(5, 1, "a")}, {rec(6, 1, "b")}}.store();
  wallet::DatabaseStore remote = Lists{{T1}, {}, {rec(5, 1, "a")}, {}}.store();
  SyncMerge merge(local, 65, 70);
  merge.merge(remote);
  const auto& records = local.list(wallet::kRecords, wallet::kCommitted);
  ASSERT_EQ(records.size(), 70u);
  EXPECT_EQ(records[69], rec(6, 1, "b"));
  for (std::size_t p = 1; p < 69; ++p) EXPECT_TRUE(records[p].empty()) << p;
  EXPECT_EQ(merge.mapping(SyncMerge::kLocal).of(wallet::kRecords), std::vector<std::int32_t>{70});
  EXPECT_EQ(merge.id_report(), (IdReport{65, 0, 70, 1}));
}

// A counter far past the committed lists would pad them up to it: refused, but only when an id
// is needed. Nothing is padded when nothing is appended.
TEST(MergeRules, CounterFarPastTheEntriesIsRefusedWhenAnIdIsNeeded) {
  const std::uint32_t far = 2 + 1 + kMaxIdGap;  // one past the gap behind a list of 1 record
  struct Case {
    const char* name;
    Lines local_pending;
    bool refused;
  } cases[] = {
      {"a new record", {rec(6, 1, "b")}, true},
      {"only a pending tombstone", {tomb(6)}, false},
      {"nothing new", {}, false},
  };
  for (const auto& c : cases) {
    for (bool merging : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (merging ? ", merge" : ", update pass"));
      wallet::DatabaseStore local = Lists{{T1}, {}, {rec(5, 1, "a")}, c.local_pending}.store();
      wallet::DatabaseStore remote = Lists{{T1}, {}, {rec(5, 1, "a")}, {}}.store();
      SyncMerge merge(local, 2, far);
      try {
        merging ? merge.merge(remote) : merge.update_pass();
        EXPECT_FALSE(c.refused);
        EXPECT_EQ(local.list(wallet::kRecords, wallet::kCommitted), Lines{rec(5, 1, "a")});
        EXPECT_TRUE(merge.id_report().empty());
      } catch (const wallet::WalletError& e) {
        EXPECT_TRUE(c.refused);
        EXPECT_EQ(e.code(), u"InvalidIdCounter");
      }
    }
  }
}

struct UpdateCase {
  const char* name;
  Lists local;
  std::uint32_t pid_type, pid_record;
  Lists expected;
  IdMapping local_ids;
  bool changed;
  IdReport report;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatePass : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdatePass, PlacesPendingEntries) {
  const UpdateCase& c = GetParam();
  wallet::DatabaseStore local = c.local.store();
  SyncMerge merge(local, c.pid_type, c.pid_record);
  EXPECT_EQ(merge.update_pass(), c.changed);
  expect_lists(local, c.expected);
  EXPECT_EQ(merge.mapping(SyncMerge::kLocal), c.local_ids);
  EXPECT_EQ(merge.id_report(), c.report);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sync, UpdatePass,
    ::testing::Values(
        UpdateCase{"PendingEntriesTakeTheNextIds",
                   {{T1}, {type_line(10, "N")}, {rec(5, 1, "a")},
                    {rec(11, P0, "x"), tomb(12), rec(13, 1, "y")}},
                   3, 4,
                   {{T1, "", type_line(10, "N")}, {},
                    {rec(5, 1, "a"), "", "", rec(11, 3, "x"), rec(13, 1, "y")}, {}},
                   ids({3}, {4, -1, 5}), true, {3, 1, 4, 2}},
        // A committed record moved to a type created since the last sync: no record is pending,
        // but its reference must follow the type, or it would be cleared as dangling.
        UpdateCase{"CommittedRecordFollowsItsNewType",
                   {{T1}, {type_line(10, "N")}, {rec(11, P0, "a")}, {}},
                   3, 2,
                   {{T1, "", type_line(10, "N")}, {}, {rec(11, 3, "a")}, {}},
                   ids({3}, {}), true, {3, 1, 2, 0}},
        UpdateCase{"DanglingTypeReferencesAreCleared",
                   {{T1, tomb(5)}, {}, {rec(6, 2, "a"), rec(7, 9, "b"), rec(8, 1, "c")}, {}},
                   3, 4,
                   {{T1, tomb(5)}, {}, {rec(6, -1, "a"), rec(7, -1, "b"), rec(8, 1, "c")}, {}},
                   ids({}, {}), true, {3, 0, 4, 0}},
        UpdateCase{"NothingToPlace",
                   {{T1}, {}, {rec(5, 1, "a")}, {}},
                   2, 2,
                   {{T1}, {}, {rec(5, 1, "a")}, {}},
                   ids({}, {}), false, {2, 0, 2, 0}},
        UpdateCase{"PendingReferencePastTheTypeMappingBecomesNoType",
                   {{T1}, {}, {}, {rec(5, P3, "a")}},
                   2, 1,
                   {{T1}, {}, {rec(5, -1, "a")}, {}},
                   ids({}, {1}), true, {2, 0, 1, 1}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });
// clang-format on

TEST(MergeEntries, StampAndContent) {
  struct Case {
    std::string entry;
    std::uint32_t stamp;
    std::string content;
  } cases[] = {
      {"1a,3,0,,name,,", 0x1a, "3,0,,name,,"},
      {"#2f", 0x2f, ""},
      {"", 0, ""},
      {"0,2c,Web Logins,Username,0", 0, "2c,Web Logins,Username,0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_stamp(c.entry), c.stamp) << c.entry;
    EXPECT_EQ(entry_content(c.entry), c.content) << c.entry;
  }
}

}  // namespace
}  // namespace tovr::sync
