#include "sync/master.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "core/base64.h"
#include "core/errors.h"
#include "core/text.h"
#include "sync/errors.h"
#include "sync/mapping.h"
#include "sync/stream.h"
#include "wallet/builtins.h"

namespace tovr::sync {

namespace {
// The class of the service client's error for an answer whose "res_code" is not "OK".
constexpr std::u16string_view kServiceErrorClass = u"ServiceError";

bool has_pending_entries(const wallet::DatabaseStore& store) {
  for (wallet::Kind kind : {wallet::kTypes, wallet::kRecords})
    for (const std::string& line : store.list(kind, wallet::kPending))
      if (!wallet::holds_no_object(line)) return true;
  return false;
}

service::JsonObject id_report_body(const IdReport& ids) {
  service::JsonObject body;
  body.set_int(u"type_start", static_cast<std::int32_t>(ids.type_start));
  body.set_int(u"type_count", static_cast<std::int32_t>(ids.type_count));
  body.set_int(u"record_start", static_cast<std::int32_t>(ids.record_start));
  body.set_int(u"record_count", static_cast<std::int32_t>(ids.record_count));
  return body;
}
}  // namespace

unsigned changed_sides(const SyncMasterParams& params, std::uint32_t local_version,
                       const service::JsonObject& stat) {
  const bool has_copy = !stat.has(u"size") || stat.get_int(u"size") != 0;
  unsigned changed = 0;
  if (!params.with_server) {
    if (local_version != 0) changed |= kLocalSideChanged;
    if (has_copy) changed |= kRemoteSideChanged;
  } else if (has_copy) {
    if (local_version != 0 && local_version != params.dbv_syncl) changed |= kLocalSideChanged;
    if (static_cast<std::uint32_t>(stat.get_int(u"version")) != params.dbv_syncs)
      changed |= kRemoteSideChanged;
  } else if (local_version != 0) {
    changed |= kLocalSideChanged;
  }
  return changed;
}

SyncMaster::SyncMaster(SyncChannel& peer, SyncDatabase& database, const SyncMasterParams& params,
                       SyncControl& control)
    : peer_(peer), database_(database), params_(params), control_(control) {}

void SyncMaster::run() {
  convert_std_errors([&] { run_steps(); });
}

void SyncMaster::run_steps() {
  std::exception_ptr held;
  try {
    exchange();
  } catch (...) {
    held = std::current_exception();
  }
  if (held && claimed_) {
    // The peer may hold this device's new entries under the claimed ids (no answer to "end"
    // came, or this side failed after it): they take those ids now, as the next sync would.
    // When even that fails, the claim stays in the wallet file for the next sync.
    try {
      database_.settle_claimed_ids();
    } catch (...) {
    }
  }
  if (!held) {
    // A failure here ends the task at once: the service already took "end".
    if (store_) {
      database_.put_database(local_, local_ids());
      outcome_.stored = true;
    }
    // The peer's copy now holds what the snapshot held: the bookkeeping keeps the snapshot's
    // version (after put_database, the stored one), so that an edit made since counts as a local
    // change.
    peer_state_.set_int(u"local_version", static_cast<std::int32_t>(local_.store.version));
    database_.sync_complete(peer_state_, params_.with_server);
  }
  try {
    peer_.finish(held ? u"cancel" : u"done");
  } catch (...) {
    if (!held) held = std::current_exception();
  }
  if (held) std::rethrow_exception(held);
}

service::JsonObject SyncMaster::command(std::u16string_view name, service::JsonObject fields) {
  control_.check_canceled();
  fields.set_text(u"command", name);
  service::JsonObject answer = peer_.send_command(fields);
  check_remote_result(answer);
  return answer;
}

void SyncMaster::check_id_counters() const {
  // Ids up to kSharedIdLimit belong to the objects every wallet shares; a counter below them (or
  // one the start answer lacked) would give new entries ids that other wallets use too.
  const std::pair<std::u16string_view, std::uint32_t> counters[] = {
      {u"pid_type", params_.pid_type}, {u"pid_record", params_.pid_record}};
  for (const auto& [name, value] : counters) {
    if (value <= static_cast<std::uint32_t>(wallet::kSharedIdLimit))
      throw SyncError(error_code::kInvalidIdCounter,
                      std::u16string(name) + u" " + to_decimal(value));
  }
}

IdMapping SyncMaster::local_ids() const {
  // The local mapping lists describe the snapshot's pending entries only when the snapshot is the
  // live content; after a download alone they describe the peer's, which the live database does
  // not have.
  if ((outcome_.changed & kLocalSideChanged) == 0) return {};
  return merge_->mapping(SyncMerge::kLocal);
}

void SyncMaster::exchange() {
  check_id_counters();
  // New entries an earlier sync claimed ids for, and then lost track of (no answer to "end", or
  // the device stopped), take those ids before anything is compared.
  database_.settle_claimed_ids();
  service::JsonObject stat = command(u"stat");
  database_.get_db_stat(local_);
  const std::int64_t remote_size =
      stat.has(u"size") ? static_cast<std::uint32_t>(stat.get_int(u"size")) : std::int64_t{-1};
  check_stream_size(remote_size, params_.max_stream_bytes);
  unsigned changed = changed_sides(params_, local_.store.version, stat);
  if (changed == kRemoteSideChanged) {
    // The bookkeeping says this device has not changed since it last met the peer, so the peer's
    // copy would replace the live content. Entries still waiting for ids say otherwise (the
    // bookkeeping was kept while the wallet file that matched it was lost, say): those would be
    // lost, so they are merged.
    database_.get_database(local_);
    if (has_pending_entries(local_.store)) changed |= kLocalSideChanged;
  }
  outcome_.changed = changed;
  store_ = (changed & kRemoteSideChanged) != 0;
  merge_.emplace(local_.store, params_.pid_type, params_.pid_record);

  switch (changed) {
    case kLocalSideChanged:
      database_.get_database(local_);
      control_.progress(u"Updating...");
      if (merge_->update_pass()) store_ = true;
      upload(local_);
      break;
    case kRemoteSideChanged:
      download(local_, remote_size);
      control_.progress(u"Updating...");
      if (merge_->update_pass()) upload(local_);
      break;
    case kLocalSideChanged | kRemoteSideChanged:
      remote_.store.version = local_.store.version;
      remote_.store.modified = local_.store.modified;
      download(remote_, remote_size);
      database_.get_database(local_);
      control_.progress(u"Merging...");
      if (!merge_->merge(remote_.store)) store_ = false;
      remote_.release_lists();
      upload(local_);
      break;
    default:
      break;
  }

  control_.progress(u"Completing...");
  outcome_.ids = merge_->id_report();
  if (!outcome_.ids.empty()) {
    control_.check_canceled();
    peer_.report_ids(id_report_body(outcome_.ids));
  }
  // A cancel from here on would leave the claim below for nothing.
  control_.check_canceled();
  if (uploaded_) {
    // From "end" on the peer may hold this device's new entries under the ids the merge gave
    // them (ids the account granted this sync, or the ids of the peer's own entries they
    // matched): kept with the wallet file before "end" goes out, they become the entries' ids
    // unless the peer answers that it stored nothing (send_end).
    const IdMapping ids = local_ids();
    const auto gives_id = [](std::int32_t id) { return id != -1; };
    if (std::any_of(ids.lists[0].begin(), ids.lists[0].end(), gives_id) ||
        std::any_of(ids.lists[1].begin(), ids.lists[1].end(), gives_id)) {
      database_.record_claimed_ids(ids);
      claimed_ = true;
    }
  }
  service::JsonObject end_fields;
  if (uploaded_ && !params_.with_server) {
    // The slave stores the upload at "end"; its live objects follow its pending entries to the
    // ids they ended with: those the merge gave the peer's side, or, when only the slave had
    // changed, those the update pass gave the downloaded copy.
    const bool merged = changed == (kLocalSideChanged | kRemoteSideChanged);
    put_mapping_fields(merge_->mapping(merged ? SyncMerge::kRemote : SyncMerge::kLocal),
                       end_fields);
  }
  service::JsonObject end = send_end(std::move(end_fields));

  // The bookkeeping keeps the copy as this sync left it: after an upload the service stored a new
  // version, and "end" tells which. Keeping the "stat" version there would make the next sync
  // download the very copy this device just sent.
  peer_state_ = stat;
  if (uploaded_ && params_.with_server) {
    for (std::u16string_view key : {u"version", u"modified", u"size"})
      if (end.has(key)) peer_state_.set_text(key, end.get_text(key));
  }
}

service::JsonObject SyncMaster::send_end(service::JsonObject fields) {
  fields.set_text(u"command", u"end");
  // An answer that refuses "end" tells that the peer stored nothing: the service answers an error
  // only before it stores, and a slave that stored sends no error message. Then the claim goes
  // and the new entries stay new, as if the sync had never reached "end". Without an answer (a
  // time-out of the relay, the transport's failure) nobody knows, and the claim holds.
  const auto refused = [this] {
    if (!claimed_) return;
    claimed_ = false;
    try {
      database_.record_claimed_ids(IdMapping{});
    } catch (...) {
      // Left in the file, the claim is settled by the next sync: harmless, only less tidy.
    }
  };
  service::JsonObject answer;
  try {
    answer = peer_.send_final_command(fields);
  } catch (const Exception& error) {
    if (params_.with_server && error.class_name() == kServiceErrorClass) refused();
    throw;
  }
  try {
    check_remote_result(answer);
  } catch (...) {
    refused();
    throw;
  }
  return answer;
}

void SyncMaster::download(SyncSnapshot& into, std::int64_t remote_size) {
  control_.begin_transfer(TransferDirection::Receiving, remote_size < 0 ? 0 : remote_size);
  std::string received;
  bool more = true;
  while (more) {
    control_.check_canceled();
    database_.check_db_stat(into);
    service::JsonObject answer = command(u"get");
    received += service::base64_decode(answer.get_text(u"data"));
    check_stream_size(static_cast<std::int64_t>(received.size()), params_.max_stream_bytes);
    if (auto size = static_cast<std::uint32_t>(answer.get_int(u"size")); size != 0) {
      check_stream_size(size, params_.max_stream_bytes);
      control_.set_total(size);
    }
    control_.transferred(static_cast<std::int64_t>(received.size()));
    more = answer.get_bool(u"next");
  }
  control_.end_transfer();
  outcome_.bytes_received += static_cast<std::int64_t>(received.size());

  decode_from_peer(database_, received, into);
}

void SyncMaster::upload(SyncSnapshot& from) {
  std::string stream = encode_for_peer(database_, from.store);
  // The lists are still needed when the result is stored locally.
  if (!store_) from.release_lists();

  control_.begin_transfer(TransferDirection::Sending, static_cast<std::int64_t>(stream.size()));
  std::size_t sent = 0;
  while (sent < stream.size()) {
    control_.check_canceled();
    database_.check_db_stat(from);
    std::size_t length = chunk_length(sent, stream.size(), params_.with_server);
    std::size_t after = sent + length;
    service::JsonObject put;
    if (sent == 0) put.set_int(u"size", static_cast<std::int32_t>(stream.size() - after));
    put.set_bool(u"next", after < stream.size());
    put.set_text(u"data", service::base64_encode(stream.data() + sent, length));
    command(u"put", std::move(put));
    sent = after;
    control_.transferred(static_cast<std::int64_t>(sent));
  }
  control_.end_transfer();
  outcome_.bytes_sent += static_cast<std::int64_t>(stream.size());
  uploaded_ = true;
}

}  // namespace tovr::sync
