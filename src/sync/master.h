#pragma once
// The master side of a sync: it asks the peer for its state, decides what changed on each side,
// moves the database stream in chunks, merges, and stores the result on both sides. The peer is
// the service (server sync) or another device answering as slave (device sync); the live
// database is reached only through SyncDatabase.
#include <cstdint>
#include <optional>

#include "core/json.h"
#include "sync/channel.h"
#include "sync/control.h"
#include "sync/database.h"
#include "sync/merge.h"
#include "sync/snapshot.h"
#include "sync/stream.h"

namespace tovr::sync {

struct SyncMasterParams {
  /// A server sync; otherwise a device sync through the relay.
  bool with_server = true;
  /// The task's parameters: the session's bookkeeping at the start (server sync only).
  std::uint32_t dbv_syncl = 0;
  std::uint32_t dbv_syncs = 0;
  /// The service's next free ids, from the sync start answer.
  std::uint32_t pid_type = 0;
  std::uint32_t pid_record = 0;
  /// The largest stream taken from the peer.
  std::size_t max_stream_bytes = kMaxStreamBytes;
};

/// Bits of SyncOutcome::changed.
inline constexpr unsigned kLocalSideChanged = 1;
inline constexpr unsigned kRemoteSideChanged = 2;

/// Which sides changed since they last met, from the peer's "stat" answer (kLocalSideChanged,
/// kRemoteSideChanged). Device sync: local when its version is not 0, remote when the answer has
/// no "size" or one other than 0. Server sync: with a copy on the service (a "size" other than
/// 0), local when its version is neither 0 nor dbv_syncl and remote when the copy's "version"
/// is not dbv_syncs; without a copy, local when its version is not 0.
unsigned changed_sides(const SyncMasterParams& params, std::uint32_t local_version,
                       const service::JsonObject& stat);

/// What one run did, for its caller and for diagnostics.
struct SyncOutcome {
  unsigned changed = 0;  // kLocalSideChanged | kRemoteSideChanged
  bool stored = false;   // "put_database" replaced the live content
  std::int64_t bytes_received = 0;
  std::int64_t bytes_sent = 0;
  IdReport ids;
};

/// One master run; used on the sync's worker thread, not thread-safe.
class SyncMaster {
 public:
  /// Nothing is owned; all must outlive the master.
  SyncMaster(SyncChannel& peer, SyncDatabase& database, const SyncMasterParams& params,
             SyncControl& control);

  /// Runs the whole master algorithm (call once): "stat", the change decision, download, update
  /// pass or merge, upload, the id report and "end" (on a device sync with the ids the slave's
  /// pending entries ended with, see sync_mapping.h); then, if all of that went well,
  /// "put_database" when the result must be stored locally and "sync_complete"; finally the
  /// service's sync is ended with "done" or "cancel". Throws the first error: a failure of the
  /// transfer after the sync was ended as "cancel"; a failure of "put_database" or "sync_complete"
  /// at once (the sync is then not ended). A peer copy that no key reads is WalletError
  /// "InvalidKey" (the task turns it into its own code, see run_sync_side); id counters at or
  /// below the shared ids are "InvalidIdCounter" (checked before anything is sent), and so is a
  /// counter too far past the wallet's entries to be used (see SyncMerge); a peer stream past
  /// max_stream_bytes is "SyncDataTooLarge"; a refused id report (the service's "IdsTaken": another
  /// sync gave out those ids meanwhile) ends the sync before "end", so neither side stores
  /// anything. Standard-library exceptions come as StdError.
  ///
  /// When the bookkeeping says only the peer changed but the live database holds entries that
  /// still wait for ids, they are merged as if both sides had changed, so that they are not lost.
  ///
  /// Whether the peer stored cannot always be known (an answer to "end" lost, or this process
  /// stopped): so before "end" goes out after an upload that gave this device's new entries ids,
  /// those ids are kept with the wallet file ("record_claimed_ids"), and a run that then fails
  /// without storing gives the entries those ids at once ("settle_claimed_ids"); every run starts
  /// by settling a claim an earlier one left. An answer that refuses "end" (the service's error,
  /// the slave's error message) says the peer stored nothing: the claim is dropped instead and
  /// the entries stay new. The ids were granted to this sync alone (or are
  /// those of the peer's own entries they matched), so an entry the peer never stored is merely
  /// one it has not seen yet, and the next merge brings it there.
  void run();

  const SyncOutcome& outcome() const { return outcome_; }

 private:
  void run_steps();
  // WalletError "InvalidIdCounter" unless both counters lie past the shared ids.
  void check_id_counters() const;
  void exchange();
  service::JsonObject command(std::u16string_view name, service::JsonObject fields = {});
  // "end" with fields, sent with send_final_command; an answer that refuses it drops the claim.
  service::JsonObject send_end(service::JsonObject fields);
  // The ids the merge gave the live database's pending entries (empty lists when the snapshot
  // was not the live content).
  IdMapping local_ids() const;
  void download(SyncSnapshot& into, std::int64_t remote_size);
  void upload(SyncSnapshot& from);

  SyncChannel& peer_;
  SyncDatabase& database_;
  SyncMasterParams params_;
  SyncControl& control_;

  SyncSnapshot local_;
  SyncSnapshot remote_;
  std::optional<SyncMerge> merge_;
  service::JsonObject peer_state_;
  bool store_ = false;
  bool uploaded_ = false;
  // record_claimed_ids went through: from here on the peer may store the new entries' ids.
  bool claimed_ = false;
  SyncOutcome outcome_;
};

}  // namespace tovr::sync
