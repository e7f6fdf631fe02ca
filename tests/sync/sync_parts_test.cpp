// The small rules of sync: chunk lengths, progress ratios, the change decision, the peer's result
// codes, the task's names for unreadable copies, and the sync-needed flags.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "sync/control.h"
#include "sync/errors.h"
#include "sync/mapping.h"
#include "sync/master.h"
#include "sync/stream.h"
#include "sync/versions.h"

namespace tovr::sync {
namespace {

using service::JsonObject;

// The chunks a stream of total bytes is cut into.
std::vector<std::size_t> chunks(std::size_t total, bool with_server) {
  // Collects the lengths chunk_length gives for each running offset until it returns 0, so a total
  // of 0 gives an empty list and each length moves the offset on by itself.
  std::vector<std::size_t> lengths;
  for (std::size_t offset = 0, n; (n = chunk_length(offset, total, with_server)) != 0; offset += n)
    lengths.push_back(n);
  return lengths;
}

// The cases show a first chunk of 450 bytes and later chunks of 6144 without a server, and chunks
// of 24576 with one. For example, 451 bytes without a server splits into 450 and 1.
TEST(SyncChunks, ServerAndRelayChunkLengths) {
  struct Case {
    std::size_t total;
    bool with_server;
    std::vector<std::size_t> expected;
  } cases[] = {
      {450, false, {450}},
      {451, false, {450, 1}},
      {450 + 6144 + 1, false, {450, 6144, 1}},
      {450 + 2 * 6144, false, {450, 6144, 6144}},
      {24576, true, {24576}},
      {24577, true, {24576, 1}},
      {100, true, {100}},
      {0, true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chunks(c.total, c.with_server), c.expected) << c.total << " " << c.with_server;
}

// One call of the progress callback; the defaulted == lets the whole sequence be compared at once.
struct Report {
  std::u16string text;
  std::int32_t ratio;
  bool operator==(const Report&) const = default;
};

TEST(SyncProgress, TransferRatios) {
  std::vector<Report> reports;
  SyncControl control([&](std::u16string_view text, std::int32_t ratio) {
    reports.push_back({std::u16string(text), ratio});
  });
  control.begin_transfer(TransferDirection::Sending, 2048);
  control.in_flight(TransferDirection::Sending, 400);    // 3/4 of 400 = 300 of 2048
  control.in_flight(TransferDirection::Receiving, 400);  // the other leg: ignored
  // Transferred bytes set the ratio alone: 1024 of 2048 gives 512, and the earlier in-flight 300
  // is not added.
  control.transferred(1024);
  // In flight, 3/4 of 4000 is 3000 on top of 1024, far past 2048, so the ratio stops at 1024.
  control.in_flight(TransferDirection::Sending, 4000);  // capped
  control.set_relay_wait(true);
  control.in_flight(TransferDirection::Sending, 100);  // waiting on the relay: ignored
  control.set_relay_wait(false);
  control.end_transfer();
  control.in_flight(TransferDirection::Sending, 100);  // no total: ignored
  control.begin_transfer(TransferDirection::Receiving, 0);
  control.transferred(500);  // total unknown: 0
  control.set_total(1000);
  control.transferred(1000);
  // Only these seven reports come out; every ignored call above added none.
  EXPECT_EQ(reports, (std::vector<Report>{{u"Sending", 0},
                                          {u"Sending", 150},
                                          {u"Sending", 512},
                                          {u"Sending", 1024},
                                          {u"Receiving", 0},
                                          {u"Receiving", 0},
                                          {u"Receiving", 1024}}));
}

TEST(SyncProgress, CancelCheck) {
  bool cancel = false;
  // The callback is asked at each check; a SyncControl built without one never throws.
  SyncControl control({}, [&] { return cancel; });
  EXPECT_NO_THROW(control.check_canceled());
  cancel = true;
  EXPECT_THROW(control.check_canceled(), OperationCanceled);
  EXPECT_NO_THROW(SyncControl().check_canceled());
}

// A missing or empty rem_res_code, or "OK", is success. Both cancel spellings become
// OperationCanceled, and any other code becomes a WalletError whose code is SyncRemoteError and
// whose detail is the peer's code.
TEST(SyncErrors, RemoteResultCodes) {
  struct Case {
    JsonObject answer;
    std::u16string expected;  // empty: success; else class name / code
  } cases[] = {
      {{}, u""},
      {{{u"rem_res_code", u""}}, u""},
      {{{u"rem_res_code", u"OK"}, {u"version", u"3"}}, u""},
      {{{u"rem_res_code", u"Canceled"}}, u"OperationCanceled"},
      {{{u"rem_res_code", u"OperationCanceled"}}, u"OperationCanceled"},
      {{{u"rem_res_code", u"InvalidContext"}, {u"rem_res_mesg", u"x"}},
       u"SyncRemoteError:InvalidContext"},
      {{{u"rem_res_code", u"DatabaseModified"}}, u"SyncRemoteError:DatabaseModified"},
  };
  for (const auto& c : cases) {
    std::u16string got;
    try {
      check_remote_result(c.answer);
    } catch (const OperationCanceled&) {
      got = u"OperationCanceled";
    } catch (const wallet::WalletError& e) {
      // Gives "code:detail", the form the expected texts use.
      got = e.code() + u":" + e.detail();
    }
    EXPECT_EQ(got, c.expected) << c.answer.to_json();
  }
}

// This is the reverse of check_remote_result: what a slave sends back for an error it caught. A
// cancel goes out as "Canceled", which check_remote_result maps back to OperationCanceled.
TEST(SyncErrors, MessageForwardedByTheSlave) {
  struct Case {
    std::u16string code;
    std::u16string message;
  };
  auto message_of = [](const Exception& e) {
    JsonObject m = remote_error_message(e);
    return Case{m.get_text(u"rem_res_code"), m.get_text(u"rem_res_mesg")};
  };
  auto canceled = message_of(OperationCanceled());
  EXPECT_EQ(canceled.code, u"Canceled");
  auto context = message_of(SyncError(error_code::kInvalidContext, u"get"));
  EXPECT_EQ(context.code, u"InvalidContext");
  EXPECT_EQ(context.message, u"Invalid sync command in this context: get");
  auto internal = message_of(InternalError(u"broken"));
  EXPECT_EQ(internal.code, u"InternalError");
  EXPECT_EQ(internal.message, u"broken");
}

// Only InvalidKey is renamed, after the peer whose copy could not be read. Other codes pass
// through unchanged, and so does a cancel.
TEST(SyncErrors, UnreadableCopyIsNamedForItsPeer) {
  struct Case {
    bool with_server;
    std::u16string thrown, expected;
  } cases[] = {
      {true, u"InvalidKey", u"ServerDBInvalidKey"},
      {false, u"InvalidKey", u"RemoteDBInvalidKey"},
      {true, u"DatabaseModified", u"DatabaseModified"},
      {false, u"SyncRemoteError", u"SyncRemoteError"},
  };
  for (const auto& c : cases) {
    try {
      run_sync_side(c.with_server, [&] { throw wallet::WalletError(c.thrown); });
      // This line runs only when run_sync_side returned, although its function always throws.
      ADD_FAILURE() << "nothing thrown";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), c.expected);
    }
  }
  EXPECT_THROW(run_sync_side(true, [] { throw OperationCanceled(); }), OperationCanceled);
}

// Ids are written as lowercase hex joined by commas, and -1 goes out as its 32-bit pattern
// ffffffff. Each list is read back to the same values; an empty mapping writes empty texts and
// reads back empty.
TEST(SyncMappingFields, WrittenAndReadBack) {
  IdMapping ids;
  ids.of(wallet::kTypes) = {0x41, -1};
  ids.of(wallet::kRecords) = {0x7FFFFFFF, 0x42, -1, 0x1000};
  JsonObject end;
  put_mapping_fields(ids, end);
  EXPECT_EQ(end.get_text(u"map_type"), u"41,ffffffff");
  EXPECT_EQ(end.get_text(u"map_record"), u"7fffffff,42,ffffffff,1000");
  EXPECT_EQ(read_mapping_fields(end), ids);
  JsonObject none;
  put_mapping_fields(IdMapping{}, none);
  EXPECT_EQ(none.get_text(u"map_type"), u"");
  EXPECT_EQ(read_mapping_fields(none), IdMapping{});
}

TEST(SyncMappingFields, DamagedOrMissingFieldsGiveNoMapping) {
  // Each text breaks the format once: an empty item, a non-hex digit, nine digits, a sign or a
  // leading space.
  const char16_t* damaged[] = {u"41,", u",41", u"41,,42", u"4g", u"123456789", u"-1", u" 41"};
  for (const char16_t* text : damaged) {
    EXPECT_FALSE(read_mapping_fields(JsonObject{{u"map_type", u""}, {u"map_record", text}}))
        << to_system_utf8(text);
    EXPECT_FALSE(read_mapping_fields(JsonObject{{u"map_type", text}, {u"map_record", u""}}))
        << to_system_utf8(text);
  }
  // Both fields must be present; a missing one fails even when the other holds a valid list.
  EXPECT_FALSE(read_mapping_fields(JsonObject{{u"map_record", u"41"}}));
  EXPECT_FALSE(read_mapping_fields(JsonObject{{u"map_type", u"41"}}));
  EXPECT_FALSE(read_mapping_fields(JsonObject{}));
}

// Bit 1 is the local side, bit 2 the peer's copy. With a server, the local bit is set when the
// wallet version differs from dbv_syncl (10 against 9), and the copy bit when the stat version
// differs from dbv_syncs (5 against 4). When there is no copy (version 0, size 0), only a
// non-empty wallet sets the local bit, even with matching bookkeeping. For a device peer, the bits
// here follow which wallets hold content: both written give 3.
TEST(SyncChanges, ChangeBitsFromTheStatAnswer) {
  struct Case {
    const char* name;
    bool with_server;
    std::uint32_t local_version, dbv_syncl, dbv_syncs;
    JsonObject stat;
    unsigned expected;
  } cases[] = {
      {"server: nothing since the last sync",
       true,
       9,
       9,
       4,
       {{u"version", u"4"}, {u"size", u"800"}},
       0},
      {"server: local edited", true, 10, 9, 4, {{u"version", u"4"}, {u"size", u"800"}}, 1},
      {"server: copy replaced", true, 9, 9, 4, {{u"version", u"5"}, {u"size", u"800"}}, 2},
      {"server: both", true, 10, 9, 4, {{u"version", u"5"}, {u"size", u"800"}}, 3},
      {"server: first sync with a copy", true, 7, 0, 0, {{u"version", u"3"}, {u"size", u"800"}}, 3},
      {"server: never-written wallet", true, 0, 0, 0, {{u"version", u"3"}, {u"size", u"800"}}, 2},
      {"server: no copy yet", true, 7, 7, 4, {{u"version", u"0"}, {u"size", u"0"}}, 1},
      {"server: no copy, empty wallet", true, 0, 0, 0, {{u"version", u"0"}, {u"size", u"0"}}, 0},
      {"device: both wallets written", false, 7, 7, 7, {{u"version", u"3"}}, 3},
      {"device: empty slave", false, 7, 0, 0, {{u"version", u"0"}, {u"size", u"0"}}, 1},
      {"device: empty master", false, 0, 0, 0, {{u"version", u"3"}}, 2},
  };
  for (const auto& c : cases) {
    SyncMasterParams params;
    params.with_server = c.with_server;
    params.dbv_syncl = c.dbv_syncl;
    params.dbv_syncs = c.dbv_syncs;
    // The case name is printed so a failure shows which row broke.
    EXPECT_EQ(changed_sides(params, c.local_version, c.stat), c.expected) << c.name;
  }
}

// {4, 9, 4} at version 9 needs nothing; version 10 adds kLocalChanged, and a first field of 5
// against a third of 4 adds kServerChanged. A dirty database adds kDatabaseDirty on top, as the
// all-zero versions at 5 show.
TEST(SyncVersionsFlags, SyncNeededFlags) {
  struct Case {
    SyncVersions versions;
    std::uint32_t db_version;
    bool dirty;
    unsigned expected;
  } cases[] = {
      {{0, 0, 0}, 0, false, 0},
      {{0, 0, 0}, 5, true, kDatabaseDirty | kLocalChanged},
      {{4, 9, 4}, 9, false, 0},
      {{4, 9, 4}, 10, false, kLocalChanged},
      {{5, 9, 4}, 9, false, kServerChanged},
      {{5, 9, 4}, 11, true, kDatabaseDirty | kLocalChanged | kServerChanged},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sync_needed_flags(c.versions, c.db_version, c.dirty), c.expected) << c.db_version;
}

}  // namespace
}  // namespace tovr::sync
