/*
 * Implements WalletDB: opening, creating, saving and closing through the DatabaseFiles stage,
 * master-key checks and changes, objects handed out from the caches, and committed objects written
 * back as lines. Every content change runs touch (version, time, dirty) and then notify, which
 * marks indexes stale, drops cached objects and tells the record set and the monitor. store_object
 * is the path each commit takes. For a stored type it runs propagate_type_change with the monitor
 * detached, so the records it rewrites reach the monitor as one final notice. Local key copies are
 * wiped with OPENSSL_cleanse once they are no longer needed.
 */
#include "wallet/wallet_db.h"

#include <openssl/crypto.h>

#include "core/clock.h"
#include "core/errors.h"
#include "core/text.h"
#include "wallet/builtins.h"
#include "wallet/database_files.h"
#include "wallet/name_compare.h"
#include "wallet/object_line.h"
#include "wallet/record_set.h"
#include "wallet/store_lines.h"
#include "wallet/store_maintenance.h"

namespace tovr::wallet {

namespace {
// OPENSSL_cleanse zeroes the bytes in a way the compiler may not drop as a dead store.
void wipe(Key& key) { OPENSSL_cleanse(key.data(), key.size()); }

// Puts the monitor back when a type change was carried into its records, also on failure.
class MonitorDetached {
 public:
  explicit MonitorDetached(WalletDB& db) : db_(db), saved_(db.set_monitor(nullptr)) {}
  ~MonitorDetached() { db_.set_monitor(saved_); }
  MonitorDetached(const MonitorDetached&) = delete;
  MonitorDetached& operator=(const MonitorDetached&) = delete;

 private:
  WalletDB& db_;
  // The monitor in place before detaching; it may be null.
  WalletDBMonitor* saved_;
};
}  // namespace

void WalletDBMonitor::on_db_changed(unsigned, WalletDB*) {}

// A null files selects the wallet's files on disk.
WalletDB::WalletDB(void* owner, DatabaseFiles* files)
    : owner_(owner), files_(files ? files : &disk_database_files()) {}

WalletDB::~WalletDB() {
  // Released while every member is still alive: an object destroyed here leaves the live sets.
  record_set_.reset();
  type_cache_.drop_all();
  record_cache_.drop_all();
  wipe(key_);
  wipe(previous_key_);
}

WalletDBMonitor* WalletDB::set_monitor(WalletDBMonitor* monitor) {
  return std::exchange(monitor_, monitor);
}

Ref<RecordSet> WalletDB::create_record_set() {
  record_set_ = make_ref<RecordSet>(this);
  return record_set_;
}

// ---- Opening, creating, saving ----------------------------------------------------------------

void WalletDB::reset() {
  // Caches, indexes and dirty_ are left as they are; callers notify afterwards.
  no_database_ = true;
  store_ = DatabaseStore();
  path_.clear();
  wipe(key_);
  has_previous_key_ = false;
  wipe(previous_key_);
}

void WalletDB::write_file() {
  if (!dirty_) return;
  // Without a path, dirty is still cleared, so a memory-only database counts as saved. If
  // files_->save throws, the next line is not reached and the database stays dirty.
  if (!path_.empty()) files_->save(path_, key_, store_, previous_key());
  dirty_ = false;
}

void WalletDB::save() { write_file(); }

void WalletDB::open(const std::u16string& path, std::u16string_view password) {
  // The current database is saved first; if that save throws, nothing has been reset and the old
  // database stays open.
  save();
  reset();
  try {
    Key key{};
    if (!path.empty()) key = derive_key(password);
    DatabaseStore loaded;
    std::optional<Key> previous;
    // The file is loaded and repaired in a local store, so store_, path_ and key_ change only
    // after load and repair both succeeded.
    files_->load(path, key, loaded, previous);
    repair_type_references(loaded);
    store_ = std::move(loaded);
    path_ = path;
    key_ = key;
    wipe(key);
    if (previous) {
      previous_key_ = *previous;
      has_previous_key_ = true;
      wipe(*previous);
    }
    dirty_ = false;
    no_database_ = false;
  } catch (...) {
    // Reset again because the failure may come after some members were assigned; listeners then
    // see the no-database state before the original error is rethrown.
    reset();
    notify(kEverythingChanged);
    throw;
  }
  notify(kEverythingChanged);
}

void WalletDB::create(const std::u16string& path, std::u16string_view password) {
  save();
  reset();
  path_ = path;
  if (!path.empty()) key_ = derive_key(password);
  dirty_ = true;
  no_database_ = false;
  add_builtins(store_);
  // Listeners are told before the save, so a failing save throws with the new database already in
  // place and still dirty.
  notify(kEverythingChanged);
  save();
}

void WalletDB::close() {
  save();
  reset();
  notify(kEverythingChanged);
}

void WalletDB::clear_to_defaults() {
  // Path and key are copied before reset clears and wipes them, then restored; the local key copy
  // is wiped.
  std::u16string path = path_;
  Key key = key_;
  reset();
  path_ = std::move(path);
  key_ = key;
  wipe(key);
  add_builtins(store_);
  notify(kEverythingChanged);
  dirty_ = true;
  no_database_ = false;
  save();
}

void WalletDB::detach_from_account() {
  // Ids claimed on the account mean nothing once the wallet left it.
  for (auto& claimed : store_.claimed) claimed.clear();
  move_account_objects_to_pending(store_);
  notify(kEverythingChanged);
  dirty_ = true;
  no_database_ = false;
  save();
}

// ---- Master password ----------------------------------------------------------------------------

bool WalletDB::check_password(std::u16string_view password) const {
  Key candidate = derive_key(password);
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  bool equal = CRYPTO_memcmp(candidate.data(), key_.data(), key_.size()) == 0;
  wipe(candidate);
  return equal;
}

bool WalletDB::change_password(std::u16string_view old_password, std::u16string_view new_password,
                               bool keep_previous) {
  // A wrong old password returns before any key or flag is touched.
  if (!check_password(old_password)) return false;
  // A key kept already is the one the account's copy is still under (no completed server sync
  // since the last change): it stays, or a second change would lock that copy away.
  if (keep_previous && !has_previous_key_) {
    // Example: change A to B with keep_previous keeps A; a later change B to C with keep_previous
    // still keeps A, not B.
    previous_key_ = key_;
    has_previous_key_ = true;
  }
  key_ = derive_key(new_password);
  touch();
  save();
  return true;
}

void WalletDB::forget_previous_key() {
  if (!has_previous_key_) return;
  has_previous_key_ = false;
  wipe(previous_key_);
  // The file still carries the key: the next save writes it without.
  dirty_ = true;
}

// ---- Objects ------------------------------------------------------------------------------------

WalletObj* WalletDB::cached_object(Kind kind, std::int32_t id) {
  ObjectCache& objects = cache(kind);
  WalletObj* obj = objects.find(id);
  if (!obj) {
    Ref<WalletObj> loaded = kind == kTypes ? Ref<WalletObj>::adopt(new RecordType(this))
                                           : Ref<WalletObj>::adopt(new Record(this));
    loaded->load(id);  // on failure the handle destroys the object, which was never attached
    // The handle gives up the object to the cache; only a successful load reaches this line.
    obj = loaded.detach();
    objects.insert(obj);
  }
  objects.hand_out(obj);
  return obj;
}

Ref<RecordType> WalletDB::get_type(std::int32_t id) {
  return Ref<RecordType>::adopt(static_cast<RecordType*>(cached_object(kTypes, id)));
}

Ref<Record> WalletDB::get_record(std::int32_t id) {
  return Ref<Record>::adopt(static_cast<Record*>(cached_object(kRecords, id)));
}

Ref<RecordType> WalletDB::new_type() {
  auto type = make_ref<RecordType>(this);
  attach_object(type.get());
  return type;
}

Ref<Record> WalletDB::new_record(std::int32_t type_id) {
  auto record = make_ref<Record>(this);
  attach_object(record.get());
  record->set_type(type_id);
  return record;
}

const std::string& WalletDB::object_line(Kind kind, std::int32_t id) const {
  const std::string* line = find_line(store_, kind, id);
  // find_line checks only the list bounds, so empty lines and deletion markers are returned as
  // lines here.
  if (!line)
    throw InternalError(u"no object line for id " +
                        widen(hex_text(static_cast<std::uint32_t>(id))));
  return *line;
}

std::int32_t WalletDB::find_type_by_name(std::string_view name) const {
  // Committed types are searched before pending ones, so a committed match wins; 0 is returned for
  // no match because place_of never maps 0 to a position.
  for (List which : {kCommitted, kPending}) {
    const auto& lines = store_.list(kTypes, which);
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (holds_no_object(lines[p])) continue;
      if (name_compare(line_field(lines[p], type_field::kName), name) == 0)
        return which == kCommitted ? committed_id(p) : pending_id(p);
    }
  }
  return 0;
}

void WalletDB::store_object(WalletObj& obj, std::string line) {
  const Kind kind = obj.kind();
  // A line starting with '#' is a deletion marker.
  const bool deleted = !line.empty() && line[0] == '#';
  Ref<RecordType> old_type;
  // Id 0 marks a new object: it is appended to the pending list; e.g. with 3 pending lines it gets
  // id 0x80000000 | 3.
  if (obj.id_ != 0) {
    std::string* slot = find_line(store_, kind, obj.id_);
    if (!slot)
      throw InternalError(u"no object line for id " +
                          widen(hex_text(static_cast<std::uint32_t>(obj.id_))));
    // The old type is taken before the slot is overwritten, so a cache miss loads it from the old
    // line.
    if (kind == kTypes) old_type = get_type(obj.id_);
    *slot = std::move(line);
  } else {
    auto& pending = store_.list(kind, kPending);
    pending.push_back(std::move(line));
    obj.id_ = pending_id(pending.size() - 1);
  }
  touch();
  unsigned flags = kind == kRecords ? kRecordsChanged : kTypesChanged;
  // A single id drops only that object from the cache; it is reset when records were rewritten, so
  // both caches are dropped whole.
  std::optional<std::int32_t> id = obj.id_;
  if (old_type) {
    bool rewrote = false;
    try {
      rewrote = propagate_type_change(*old_type, static_cast<const RecordType&>(obj), deleted);
    } catch (...) {
      // Some records may already be rewritten when a failure occurs, so both kinds are marked
      // changed before rethrowing.
      notify(kTypesChanged | kRecordsChanged);
      throw;
    }
    if (rewrote) {
      flags = kTypesChanged | kRecordsChanged;
      id.reset();
    }
  }
  notify(flags, id);
}

bool WalletDB::propagate_type_change(const RecordType& old_type, const RecordType& new_type,
                                     bool deleted) {
  const auto& old_fields = old_type.fields();
  const auto& new_fields = new_type.fields();
  const bool icon_changed = old_type.icon() != new_type.icon();
  // A change counts when the type lost fields or any old field moved: old fields a, b and new
  // fields b, a have origins 1, 0.
  bool fields_changed = new_fields.size() < old_fields.size();
  for (std::size_t i = 0; !fields_changed && i < old_fields.size(); ++i)
    fields_changed = new_fields[i].origin != static_cast<std::int32_t>(i);
  if (!deleted && !icon_changed && !fields_changed) return false;

  // Values follow their fields; trailing fields added since loading need no values.
  std::size_t width = 0;
  for (std::size_t i = 0; i < new_fields.size(); ++i)
    if (new_fields[i].origin != -1) width = i + 1;

  // While the records are committed, their notices still reach the record set but not the monitor;
  // the destructor restores the monitor also when a commit throws.
  MonitorDetached quiet(*this);
  const std::int32_t type_id = new_type.id();
  // The affected ids are collected before committing, because each commit notifies and the
  // reference from ids() is only valid until the next notice.
  std::vector<std::int32_t> affected;
  for (std::int32_t id : ids(kRecords))
    if (record_type_id(object_line(kRecords, id)) == type_id) affected.push_back(id);

  for (std::int32_t id : affected) {
    Ref<Record> record = get_record(id);
    WalletObj::make_editable(record);
    if (deleted) {
      // The record loses its type; its icon is reset to 0 only when it was the deleted type's
      // icon.
      if (record->icon_ == old_type.icon()) record->icon_ = 0;
      record->type_id_ = -1;
    } else {
      if (icon_changed && record->icon_ == old_type.icon()) record->icon_ = new_type.icon();
      if (fields_changed) {
        std::vector<std::u16string> values(width);
        for (std::size_t i = 0; i < width; ++i) {
          std::int32_t origin = new_fields[i].origin;
          // A new field with origin -1 keeps an empty value.
          if (origin >= 0) values[i] = record->value(static_cast<std::size_t>(origin));
        }
        record->values_ = std::move(values);
      }
    }
    record->commit();
  }
  return !affected.empty();
}

// ---- Notices ------------------------------------------------------------------------------------

void WalletDB::touch() {
  ++store_.version;
  // modified takes the clock's adjusted time.
  store_.modified = clock::adjusted_now();
  dirty_ = true;
}

void WalletDB::notify(unsigned flags, std::optional<std::int32_t> id) {
  announce(flags, id);
  // Only the exact kEverythingChanged value forgets live objects; kTypesChanged | kRecordsChanged
  // does not.
  if (flags == kEverythingChanged) {
    type_cache_.clear_live_set();
    record_cache_.clear_live_set();
  }
}

void WalletDB::announce(unsigned flags, std::optional<std::int32_t> id) {
  if (flags & kTypesChanged) {
    // A notice with an id drops just that cached object; without one the whole cache of the kind
    // is dropped.
    id_lists_stale_[kTypes] = true;
    if (id)
      type_cache_.drop(*id);
    else
      type_cache_.drop_all();
    type_usage_stale_ = true;
  }
  if (flags & kRecordsChanged) {
    id_lists_stale_[kRecords] = true;
    if (id)
      record_cache_.drop(*id);
    else
      record_cache_.drop_all();
    type_usage_stale_ = true;
    // Only record changes can alter the tags, so the tag index is not marked stale by
    // kTypesChanged alone.
    tag_index_stale_ = true;
  }
  // The record set receives the flags exactly as given, whichever kinds they name.
  if (record_set_) record_set_->mark_stale(flags);
  if (monitor_) monitor_->on_db_changed(flags, this);
}

}  // namespace tovr::wallet
