/*
 * In-process peers for sync engine tests. FakeServerSync answers a server sync's "stat", "get",
 * "put" and "end" commands from a FakeService account. StepRelay carries a device sync in one
 * thread by letting the slave serve one round whenever the master waits with nothing queued.
 * ThreadRelay carries it between two threads through a mutex, a condition variable and two queues.
 * Device holds an in-memory wallet with its version bookkeeping, and HookedCalls wraps its sync
 * calls between hooks; server_sync and device_sync assemble these pieces, run the master and
 * collect its outcome, errors and message logs.
 */
#include "sync/sync_test_peers.h"

#include <algorithm>
#include <chrono>

#include "core/base64.h"
#include "core/clock.h"
#include "core/memdata.h"
#include "sync/errors.h"
#include "wallet/db_stream.h"
#include "wallet/record.h"
#include "wallet/record_type.h"
#include "wallet/store_lines.h"

namespace tovr::sync::test {

namespace {
// Upper bound on the bytes of one "get" answer: a 30 000-byte copy goes out as 24 576 bytes with
// "next" true, then 5 424 bytes with "next" false.
constexpr std::size_t kServiceChunk = 24576;

// The answer a waiting slave receives once the master finished with "cancel"; it is shaped like a
// peer's error answer.
JsonObject canceled_message() {
  return JsonObject{{u"rem_res_code", u"Canceled"},
                    {u"rem_res_mesg", u"The other device canceled the sync."}};
}
}  // namespace

// ---- FakeService ----------------------------------------------------------------------------

wallet::DatabaseStore FakeService::read_copy(const wallet::Key& key) const {
  // The account's stored bytes are decoded with key into a fresh store; the size is narrowed to
  // int32 for MemData.
  wallet::DatabaseStore store;
  MemData source(copy.data(), static_cast<std::int32_t>(copy.size()));
  wallet::read_database_stream(source, key, store);
  return store;
}

void apply_id_report(FakeService& account, const JsonObject& report) {
  // Holding a reference to the counter lets the second loop write straight into the account.
  struct Claim {
    std::uint32_t& counter;
    std::uint32_t start, count;
  } claims[] = {
      {account.pid_type, static_cast<std::uint32_t>(report.get_int(u"type_start", false)),
       static_cast<std::uint32_t>(report.get_int(u"type_count", false))},
      {account.pid_record, static_cast<std::uint32_t>(report.get_int(u"record_start", false)),
       static_cast<std::uint32_t>(report.get_int(u"record_count", false))},
  };
  // Ids are given out once: a report that does not start at a counter it moves (another sync
  // took those ids meanwhile) changes nothing.
  for (const Claim& claim : claims)
    if (claim.count != 0 && claim.start != claim.counter) throw PeerError(u"IdsTaken");
  // Counters move only after every claim passed its check, so a report failing on the record
  // counter leaves the type counter untouched too. Example: pid_type 65 with type_start 65 and
  // type_count 3 becomes 68; a type_start of 64 fails.
  for (const Claim& claim : claims)
    if (claim.count != 0) claim.counter = claim.start + claim.count;
  // Only reports that were applied are kept in id_reports.
  account.id_reports.push_back(report);
}

void FakeServerSync::check_open() const {
  // generation_ was captured at construction, so any FakeService::restart since then closes this
  // sync.
  if (service_.generation != generation_) throw PeerError(u"SyncNotFound");
  if (ended_) throw PeerError(u"SyncEnded");
}

// state_ is 0 before "stat", 1 after it and -1 once "end" ran; stat_version_ ties downloads and
// uploads to the copy "stat" described.
JsonObject FakeServerSync::send_command(const JsonObject& command) {
  check_open();
  // The hook runs before the command name is checked, so it also sees unknown commands; a hook
  // that stores a copy here makes the current command see a new version.
  if (service_.before_command) service_.before_command(command);
  std::u16string name = command.get_text(u"command");
  if (name != u"stat" && name != u"get" && name != u"put" && name != u"end")
    throw PeerError(u"UnknownCommand");
  // "stat" is allowed only as the first command and every other command only after it, and nothing
  // is allowed after "end": a "get" before "stat", or a second "stat", fails with
  // "InvalidContext".
  if ((name == u"stat") != (state_ == 0) || state_ < 0) throw PeerError(u"InvalidContext");

  JsonObject answer;
  auto describe_copy = [&] {
    answer.set_int(u"version", static_cast<std::int32_t>(service_.version));
    answer.set_int(u"modified", static_cast<std::int32_t>(service_.modified));
    answer.set_int(u"size", static_cast<std::int32_t>(service_.copy.size()));
  };
  if (name == u"stat") {
    stat_version_ = service_.version;
    state_ = 1;
    describe_copy();
  } else if (name == u"get") {
    // Every chunk comes from the copy "stat" described.
    if (service_.version != stat_version_) {
      // The partial download is dropped before the failure is reported.
      read_position_ = 0;
      throw PeerError(u"CopyChanged");
    }
    // Only the first chunk of a download carries the total size.
    if (read_position_ == 0)
      answer.set_int(u"size", static_cast<std::int32_t>(service_.copy.size()));
    // For an empty copy, length is 0, so one answer carries empty data and "next" false.
    std::size_t length = std::min(kServiceChunk, service_.copy.size() - read_position_);
    answer.set_text(u"data", service::base64_encode(service_.copy.data() + read_position_, length));
    read_position_ += length;
    service_.bytes_served += static_cast<std::int64_t>(length);
    bool more = read_position_ < service_.copy.size();
    // After the last chunk the position returns to 0, so a further "get" downloads the copy again
    // from its start.
    if (!more) read_position_ = 0;
    answer.set_bool(u"next", more);
  } else if (name == u"put") {
    // A "put" after a completed upload starts a new one, discarding the earlier bytes.
    if (upload_state_ != Upload::Receiving) {
      upload_.clear();
      upload_state_ = Upload::Receiving;
    }
    std::string bytes = service::base64_decode(command.get_text(u"data", false));
    service_.bytes_taken += static_cast<std::int64_t>(bytes.size());
    upload_ += bytes;
    if (!command.get_bool(u"next")) upload_state_ = Upload::Complete;
  } else {  // "end"
    // The sync is closed before the checks below, so even a failing "end" ends the command
    // sequence.
    state_ = -1;
    // An upload whose last chunk (with "next" false) never came cannot be stored.
    if (upload_state_ == Upload::Receiving) throw PeerError(u"InvalidContext");
    if (upload_state_ == Upload::Complete) {
      if (upload_.empty()) throw PeerError(u"InvalidRequest");
      // An upload replaces only the copy its device has seen.
      if (service_.version != stat_version_) throw PeerError(u"CopyChanged");
      service_.copy = std::move(upload_);
      ++service_.version;
      // modified never moves backwards, even if the clock reads earlier than the stored value.
      service_.modified =
          std::max(service_.modified, static_cast<std::uint32_t>(clock::utc_seconds()));
      ++service_.copies_stored;
      upload_state_ = Upload::None;
    }
    // After a stored upload this answers the incremented version; otherwise it answers the copy as
    // it stands.
    describe_copy();
  }
  return answer;
}

void FakeServerSync::report_ids(const JsonObject& report) {
  check_open();
  apply_id_report(service_, report);
}

// A second finish fails with "SyncEnded" because check_open sees ended_.
void FakeServerSync::finish(std::u16string_view reason) {
  check_open();
  ended_ = true;
  service_.finish_reasons.emplace_back(reason);
}

// ---- StepRelay ------------------------------------------------------------------------------

StepRelay::StepRelay(SyncSlave& slave, FakeService& account) : slave_(slave), account_(account) {}

void StepRelay::drive_slave() {
  // A slave whose state is -1 has finished and is not driven again.
  if (slave_.state() == -1) return;
  try {
    run_sync_side(false, [&] { slave_.serve_one(slave_end_); });
  } catch (...) {
    // The slave's error is kept here instead of reaching the master, so the master's receive then
    // sees an empty queue and fails with "Timeout". A later failing round replaces it.
    slave_error = std::current_exception();
  }
}

void StepRelay::MasterEnd::post(const JsonObject& message) {
  if (relay.ended_) throw PeerError(u"SyncEnded");
  relay.to_slave_log.push_back(message);
  // Posting only queues the message; the slave runs when the master next receives.
  relay.to_slave_.push_back(message);
}

JsonObject StepRelay::MasterEnd::receive() {
  if (relay.ended_) throw PeerError(u"SyncEnded");
  // The slave is driven only when nothing is queued, so answers it queued earlier are delivered
  // first, one per receive.
  if (relay.to_master_.empty()) relay.drive_slave();
  // A slave round that answered nothing looks like a peer that never replied.
  if (relay.to_master_.empty()) throw PeerError(u"Timeout");
  JsonObject message = std::move(relay.to_master_.front());
  relay.to_master_.pop_front();
  return message;
}

void StepRelay::MasterEnd::report_ids(const JsonObject& report) {
  if (relay.ended_) throw PeerError(u"SyncEnded");
  apply_id_report(relay.account_, report);
}

void StepRelay::MasterEnd::finish(std::u16string_view reason) {
  if (relay.ended_) throw PeerError(u"SyncEnded");
  relay.ended_ = true;
  // Only the exact reason "cancel" counts as a cancel.
  relay.canceled_ = reason == u"cancel";
  relay.finish_reason = reason;
  // A slave still waiting learns that the master canceled.
  if (relay.canceled_) relay.drive_slave();
}

void StepRelay::SlaveEnd::post(const JsonObject& message) {
  // Once the slave's user canceled, ordinary messages fail as aborted requests; error answers
  // carrying "rem_res_code" still go out.
  if (relay.slave_canceled && !message.has(u"rem_res_code")) throw OperationCanceled();
  post_final(message);
}

void StepRelay::SlaveEnd::post_final(const JsonObject& message) {
  // Even closing messages fail once the master has ended the sync.
  if (relay.ended_) throw PeerError(u"SyncEnded");
  relay.to_master_log.push_back(message);
  relay.to_master_.push_back(message);
}

JsonObject StepRelay::SlaveEnd::receive() {
  if (!relay.to_slave_.empty()) {
    JsonObject message = std::move(relay.to_slave_.front());
    relay.to_slave_.pop_front();
    // The hook runs after the message left the queue and before the slave sees it.
    if (relay.before_slave_message) relay.before_slave_message(message);
    return message;
  }
  // Queued messages come first; after that, a canceled sync answers every receive with the cancel
  // message, and an ended one fails.
  if (relay.canceled_) return canceled_message();
  if (relay.ended_) throw PeerError(u"SyncEnded");
  throw PeerError(u"Timeout");
}

// ---- ThreadRelay ----------------------------------------------------------------------------

void ThreadRelay::End::post(const JsonObject& message) {
  std::lock_guard lock(relay.mutex_);
  if (relay.ended_) throw PeerError(u"SyncEnded");
  // queues_[1] holds messages to the slave, so a post from the master goes there.
  relay.queues_[is_master ? 1 : 0].push_back(message);
  relay.arrived_.notify_all();
}

JsonObject ThreadRelay::End::receive() {
  std::unique_lock lock(relay.mutex_);
  auto& queue = relay.queues_[is_master ? 0 : 1];
  // The wait ends early on a queued message or on the end of the sync; ready is false only when
  // the 60 seconds ran out.
  bool ready = relay.arrived_.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return !queue.empty() || relay.ended_; });
  // Messages already queued are still delivered after the sync ended.
  if (!queue.empty()) {
    JsonObject message = std::move(queue.front());
    queue.pop_front();
    return message;
  }
  // Only the slave gets the cancel answer; the master, and the slave of a sync ended without
  // cancel, get "SyncEnded".
  if (ready && relay.canceled_ && !is_master) return canceled_message();
  if (ready) throw PeerError(u"SyncEnded");
  throw PeerError(u"Timeout");
}

void ThreadRelay::End::report_ids(const JsonObject& report) {
  std::lock_guard lock(relay.mutex_);
  // Ids are applied under the relay's mutex, so reports from the two threads never interleave.
  apply_id_report(relay.account_, report);
}

void ThreadRelay::End::finish(std::u16string_view reason) {
  std::lock_guard lock(relay.mutex_);
  // No ended check here, so either end may finish, and more than once; notify_all wakes both ends
  // if they are waiting.
  relay.ended_ = true;
  relay.canceled_ = reason == u"cancel";
  relay.arrived_.notify_all();
}

// ---- Device ---------------------------------------------------------------------------------

Device::Device(std::u16string_view password) : password_(password) {
  // Creates a new wallet file "wallet.db" under password.
  db->create(u"wallet.db", password);
}

std::unique_ptr<Device> Device::empty(std::u16string_view password) {
  // The Unopened constructor skips create, so the file entry written below, a derived key with an
  // empty store, is what open then reads.
  std::unique_ptr<Device> device(new Device(Unopened{}));
  device->password_ = password;
  device->files.files[u"wallet.db"] = {wallet::derive_key(password), wallet::DatabaseStore()};
  device->db->open(u"wallet.db", password);
  return device;
}

void Device::restart() {
  // Without a path the database writes nothing on its way out: the unsaved state is lost.
  db->reset();
  // Reopening below reads the wallet back from the saved "wallet.db" file.
  db->notify(wallet::kEverythingChanged);
  db->open(u"wallet.db", password_);
  // The bookkeeping returns to what the session last persisted.
  versions = persisted;
}

std::int32_t Device::add_record(std::int32_t type_id, std::u16string_view name,
                                std::u16string_view notes) {
  // The id is read after commit, once the record is stored.
  wallet::Ref<wallet::Record> record = db->new_record(type_id);
  record->set_name(name);
  record->set_notes(notes);
  record->commit();
  return record->id();
}

void Device::edit_record(std::int32_t id, std::u16string_view notes) {
  wallet::Ref<wallet::Record> record = db->get_record(id);
  // An existing record is made editable before its setters run.
  wallet::WalletObj::make_editable(record);
  record->set_notes(notes);
  record->commit();
}

void Device::delete_record(std::int32_t id) { db->get_record(id)->remove(); }

void Device::set_record_type(std::int32_t id, std::int32_t type_id, std::u16string_view notes) {
  wallet::Ref<wallet::Record> record = db->get_record(id);
  wallet::WalletObj::make_editable(record);
  record->set_type(type_id);
  record->set_notes(notes);
  record->commit();
}

std::int32_t Device::add_type(std::u16string_view name, const std::vector<std::u16string>& fields) {
  wallet::Ref<wallet::RecordType> type = db->new_type();
  type->set_name(name);
  for (const auto& field : fields) type->append_field(field, wallet::FieldKind::Text);
  type->commit();
  return type->id();
}

void Device::add_field(std::int32_t id, std::u16string_view field) {
  wallet::Ref<wallet::RecordType> type = db->get_type(id);
  wallet::WalletObj::make_editable(type);
  type->append_field(field, wallet::FieldKind::Text);
  type->commit();
}

void Device::replace_first_field(std::int32_t id, std::u16string_view field) {
  wallet::Ref<wallet::RecordType> type = db->get_type(id);
  wallet::WalletObj::make_editable(type);
  // A type without fields just gains the new one.
  if (!type->fields().empty()) type->remove_field(0);
  type->append_field(field, wallet::FieldKind::Text);
  type->commit();
}

void Device::delete_type(std::int32_t id) { db->get_type(id)->remove(); }

std::map<std::int32_t, std::string> live_entries(const wallet::DatabaseStore& store,
                                                 wallet::Kind kind) {
  std::map<std::int32_t, std::string> entries;
  // Committed and pending lists are both read; each line's id comes from its list and position,
  // and lines that hold no object are skipped.
  for (wallet::List list : {wallet::kCommitted, wallet::kPending}) {
    const auto& lines = store.list(kind, list);
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (wallet::holds_no_object(lines[p])) continue;
      entries[list == wallet::kCommitted ? wallet::committed_id(p) : wallet::pending_id(p)] =
          lines[p];
    }
  }
  return entries;
}

std::map<std::int32_t, std::string> Device::live(wallet::Kind kind) const {
  return live_entries(db->store(), kind);
}

std::int32_t Device::find_record(std::u16string_view name) {
  // The first record with that name in the order of ids wins.
  for (std::int32_t id : db->ids(wallet::kRecords))
    if (db->get_record(id)->name() == name) return id;
  return 0;
}

// ---- HookedCalls ----------------------------------------------------------------------------

void HookedCalls::get_db_stat(SyncSnapshot& snapshot) {
  // Each forwarded call runs between the hooks; if the inner call throws, the after hook does not
  // run.
  call(u"get_db_stat", [&] { inner_.get_db_stat(snapshot); });
}

void HookedCalls::check_db_stat(const SyncSnapshot& snapshot) {
  call(u"check_db_stat", [&] { inner_.check_db_stat(snapshot); });
}

void HookedCalls::get_database(SyncSnapshot& snapshot) {
  call(u"get_database", [&] { inner_.get_database(snapshot); });
}

void HookedCalls::put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) {
  call(u"put_database", [&] { inner_.put_database(snapshot, local_ids); });
}

void HookedCalls::record_claimed_ids(const IdMapping& local_ids) {
  call(u"record_claimed_ids", [&] { inner_.record_claimed_ids(local_ids); });
}

void HookedCalls::settle_claimed_ids() {
  call(u"settle_claimed_ids", [&] { inner_.settle_claimed_ids(); });
}

void HookedCalls::sync_complete(const JsonObject& peer_state, bool with_server) {
  call(u"sync_complete", [&] { inner_.sync_complete(peer_state, with_server); });
}

// ---- Running syncs --------------------------------------------------------------------------

SyncOutcome server_sync(Device& device, FakeService& service, SyncControl& control) {
  // A fresh FakeServerSync per run captures the service's current generation.
  FakeServerSync channel(service);
  SyncMasterParams params;
  params.with_server = true;
  params.dbv_syncl = device.versions.dbv_syncl;
  params.dbv_syncs = device.versions.dbv_syncs;
  // The master starts from the account's counters as they stand now.
  params.pid_type = service.pid_type;
  params.pid_record = service.pid_record;
  SyncMaster master(channel, device.calls, params, control);
  run_sync_side(true, [&] { master.run(); });
  // An error from run reaches the caller; no outcome is returned then.
  return master.outcome();
}

SyncOutcome server_sync(Device& device, FakeService& service) {
  SyncControl control;
  // Uses a fresh control when the caller has none.
  return server_sync(device, service, control);
}

DeviceSync device_sync(Device& master_device, Device& slave_device, FakeService& account,
                       std::function<void(JsonObject&)> before_slave_message,
                       SyncControl* master_progress, SyncControl* slave_progress) {
  SyncControl own_master_control;
  SyncControl own_slave_control;
  // Local controls stand in when no control is given.
  SyncControl& master_control = master_progress ? *master_progress : own_master_control;
  SyncControl& slave_control = slave_progress ? *slave_progress : own_slave_control;
  SyncSlave slave(slave_device.calls, slave_control);
  StepRelay relay(slave, account);
  relay.before_slave_message = std::move(before_slave_message);
  RelayChannel channel(relay.master_end());
  SyncMasterParams params;
  params.with_server = false;
  // A device sync passes only the account's counters; dbv_syncl and dbv_syncs keep their defaults.
  params.pid_type = account.pid_type;
  params.pid_record = account.pid_record;
  SyncMaster master(channel, master_device.calls, params, master_control);
  DeviceSync result;
  try {
    // The master's error is caught so the outcome and logs are still returned.
    run_sync_side(false, [&] { master.run(); });
  } catch (...) {
    result.master_error = std::current_exception();
  }
  result.outcome = master.outcome();
  result.slave_error = relay.slave_error;
  result.to_slave = relay.to_slave_log;
  result.to_master = relay.to_master_log;
  result.finish_reason = relay.finish_reason;
  return result;
}

std::u16string error_code_of(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    // PeerError is caught before Exception, which it derives from; otherwise its class name
    // "ServiceError" would be returned instead of its code.
    std::rethrow_exception(error);
  } catch (const wallet::WalletError& e) {
    return e.code();
  } catch (const PeerError& e) {
    return e.code();
  } catch (const Exception& e) {
    return std::u16string(e.class_name());
  } catch (...) {
    return u"?";
  }
}

}  // namespace tovr::sync::test
