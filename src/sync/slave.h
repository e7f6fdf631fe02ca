#pragma once
// The slave side of a device sync: it answers the master's commands, read from the relay, until
// "end" (or an error, which it forwards to the master before it ends).
//
//   state 0 --"stat"--> 1 --"get"/"put" (any number, any order)--> 1 --"end"--> -1 (done)
//
// The live database is reached only through SyncDatabase; it is replaced only at "end", and only
// when a complete stream arrived through "put".
#include <cstdint>
#include <string>

#include "core/json.h"
#include "sync/channel.h"
#include "sync/control.h"
#include "sync/database.h"
#include "sync/snapshot.h"
#include "sync/stream.h"

namespace tovr::sync {

/// Runs on the sync's worker thread; not thread-safe.
class SyncSlave {
 public:
  /// Nothing is owned; both must outlive the slave. max_stream_bytes: the largest stream taken
  /// from the master.
  SyncSlave(SyncDatabase& database, SyncControl& control,
            std::size_t max_stream_bytes = kMaxStreamBytes);

  /// Serves commands from relay until "end" was answered. On an error the slave posts one last
  /// message ("rem_res_code", "rem_res_mesg", see remote_error_message) and the error ends the
  /// loop: WalletError "InvalidContext" (a known command in the wrong state, the command as
  /// detail), "UnknownCommand", "InvalidKey" (the master's stream is under another password),
  /// "DatabaseModified", "SyncDataTooLarge" (the master announced or sent a stream past
  /// max_stream_bytes), OperationCanceled (also when the master canceled), and the relay's own
  /// errors. At "end" the received stream is stored with the ids the master's "map_type" and
  /// "map_record" give this device's pending entries (sync_mapping.h). Once it stored, the slave
  /// sends no error message (an error message tells the master that nothing was stored): an
  /// answer it cannot send, or a store that replaced the content but failed to save it, leaves
  /// the master without an answer.
  void run(SyncRelay& relay);
  /// One round of run: receives a message, answers it, reports progress. Errors as run.
  void serve_one(SyncRelay& relay);

  /// 0 before "stat", 1 after it, -1 after "end".
  int state() const { return state_; }

 private:
  struct Reply {
    service::JsonObject answer;
    std::int64_t progress = -1;  // transfer progress to report, -1 none
    bool last_chunk = false;     // the transfer ended with this message
  };
  service::JsonObject receive_command(SyncRelay& relay);
  Reply answer(const service::JsonObject& message);
  Reply answer_stat();
  Reply answer_get();
  Reply answer_put(const service::JsonObject& message);
  Reply answer_end(const service::JsonObject& message);
  void require_state(int state, const std::u16string& command) const;

  SyncDatabase& database_;
  SyncControl& control_;
  std::size_t max_stream_bytes_;
  int state_ = 0;
  SyncSnapshot snapshot_;
  std::string outgoing_;               // the stream being sent by "get"
  bool sending_ = false;               // outgoing_ holds a stream
  std::size_t outgoing_position_ = 0;  // offset of the next "get" chunk
  std::string incoming_;               // bytes received by "put"
  std::int64_t incoming_marker_ = 0;   // 0 nothing yet, length while more follow, -1 complete
  bool stored_ = false;                // "end" replaced the live content
};

}  // namespace tovr::sync
