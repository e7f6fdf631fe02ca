#pragma once
// The in-memory wallet: every record type and record of the open database as object lines, the
// master-password key, the file path and the bookkeeping sync needs. It hands out shared objects
// through two small caches, stores committed objects back as lines, carries a record type's
// changes into its records, and keeps lazily rebuilt indexes (ids, records per type, tags).
//
// Everything here runs on the one thread that owns the database; nothing is locked. Lists, counts,
// filters and sorts work on the stored lines without building objects; the indexes rebuild only
// after a change notice marked them stale.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/crypto.h"
#include "wallet/db_changes.h"
#include "wallet/object_cache.h"
#include "wallet/record.h"
#include "wallet/record_type.h"
#include "wallet/ref_obj.h"
#include "wallet/store.h"
#include "wallet/tag_index.h"

namespace tovr::wallet {

class DatabaseFiles;
class RecordSet;
class WalletDB;

/// Told synchronously, on the database's thread, about every change notice.
class WalletDBMonitor {
 public:
  virtual ~WalletDBMonitor() = default;
  /// changes: the notice's flags as notify got them (db_changes.h): kRecordsChanged, kTypesChanged
  /// alone or with it, or kEverythingChanged. Does nothing by default.
  virtual void on_db_changed(unsigned changes, WalletDB* db);
};

class WalletDB : public RefObj {
 public:
  static constexpr std::size_t kTypeCacheCapacity = 32;
  static constexpr std::size_t kRecordCacheCapacity = 64;

  /// owner: the session that created the database (not counted, opaque here). files: where the
  /// database is saved and read (not owned, must outlive the database); null for the wallet's
  /// files on disk. The database starts empty, in the no-database state.
  explicit WalletDB(void* owner = nullptr, DatabaseFiles* files = nullptr);
  /// The database must outlive every object it handed out and its record set.
  ~WalletDB() override;
  WalletDB(const WalletDB&) = delete;

  void* owner() const { return owner_; }
  WalletDBMonitor* monitor() const { return monitor_; }
  /// Replaces the monitor (not owned; may be null) and answers the previous one.
  WalletDBMonitor* set_monitor(WalletDBMonitor* monitor);
  /// Makes the database's record set (the one view its notices keep current), keeping a reference
  /// to it; a set made before stops receiving notices.
  Ref<RecordSet> create_record_set();

  // ---- Content and state ----------------------------------------------------------------------

  /// The saved and synced content, read-only.
  const DatabaseStore& store() const { return store_; }
  /// The database file; empty for a database that is never saved.
  const std::u16string& path() const { return path_; }
  /// The store changed since it was last saved.
  bool is_dirty() const { return dirty_; }
  /// True after construction, reset, close and a failed open.
  bool no_database() const { return no_database_; }

  /// No database: empty store (version and modified 0), no path, zero key, no previous key.
  /// Caches and indexes are untouched; callers follow with notify(kEverythingChanged).
  void reset();
  /// Saves the current database, then reads the file at path with the key of password and repairs
  /// its type references. On failure (FileError, WalletError "InvalidDatabase", "HigherVersion",
  /// "InvalidKey", ZipError, ...) the database is left without a database and the error passes on;
  /// every listener is told in both cases.
  void open(const std::u16string& path, std::u16string_view password);
  /// Saves the current database, then starts a new one with the built-in types and sample records
  /// and saves it. An empty path makes a database that lives in memory only (all-zero key).
  void create(const std::u16string& path, std::u16string_view password);
  /// Saves, then leaves the no-database state.
  void close();
  /// When dirty: writes the file (nothing without a path) and clears dirty. A failed write throws
  /// and leaves the database dirty.
  void save();
  /// Replaces the content by the built-in types and sample records, keeping path and key, and
  /// saves.
  void clear_to_defaults();
  /// The wallet leaves its account: committed objects after the shared ids become pending again
  /// (see move_account_objects_to_pending). Saves.
  void detach_from_account();

  // ---- Master password ------------------------------------------------------------------------

  /// True when password derives the current key.
  bool check_password(std::u16string_view password) const;
  /// False (and nothing changes) when old_password is wrong. Otherwise the key of new_password
  /// becomes current, the database counts as changed and is saved at once. With keep_previous the
  /// current key is kept as the previous key, unless one is kept already (the account's copy is
  /// still under that older key).
  bool change_password(std::u16string_view old_password, std::u16string_view new_password,
                       bool keep_previous);
  const Key& key() const { return key_; }
  /// The key kept from before a master-password change, or null. It is saved with the database,
  /// inside the encrypted file, and read back by open, so another process (or the next run) can
  /// still read the account's copy written under it.
  const Key* previous_key() const { return has_previous_key_ ? &previous_key_ : nullptr; }
  /// Drops the previous key (after a completed server sync); the database then counts as changed,
  /// so that the next save writes the file without it.
  void forget_previous_key();

  // ---- Objects --------------------------------------------------------------------------------

  /// The shared object for id from the cache of its kind (loaded on a miss). get_type(-1) is the
  /// unassigned type. Ids come from the id lists, a record's type id or -1; an id that no list
  /// position holds throws InternalError.
  Ref<RecordType> get_type(std::int32_t id);
  Ref<Record> get_record(std::int32_t id);
  /// A new, clean record type (id 0), attached to this database.
  Ref<RecordType> new_type();
  /// A new record (id 0) attached to this database, with set_type(type_id) applied.
  Ref<Record> new_record(std::int32_t type_id);
  /// Diagnostics: how many objects of kind the cache holds, and whether it holds id.
  std::size_t cache_size(Kind kind) const { return cache(kind).size(); }
  bool is_cached(Kind kind, std::int32_t id) const { return cache(kind).find(id) != nullptr; }
  /// The stored line for id; InternalError when no list position holds it.
  const std::string& object_line(Kind kind, std::int32_t id) const;
  /// Stores a committed or deleted object's line (called by WalletObj::commit and remove only):
  /// replaces the line at the object's position, or appends it to the pending list and gives the
  /// object its id; bumps the version; carries a stored type's changes into its records; tells.
  void store_object(WalletObj& obj, std::string line);
  /// The id of the first type (committed, then pending) whose name compares equal (name_compare)
  /// to name, given in line form up to its "," or end; 0 when there is none.
  std::int32_t find_type_by_name(std::string_view name) const;

  // ---- Listings and counts --------------------------------------------------------------------

  /// The ids of every line of kind that holds an object: committed, then pending, in position
  /// order. Rebuilt when stale; the reference is valid until the next notice.
  const std::vector<std::int32_t>& ids(Kind kind);
  std::size_t type_count() { return ids(kTypes).size(); }
  std::size_t record_count() { return ids(kRecords).size(); }
  Ref<RecordType> type_at(std::size_t i) { return get_type(ids(kTypes).at(i)); }
  Ref<Record> record_at(std::size_t i) { return get_record(ids(kRecords).at(i)); }
  /// The number of listed records whose type id is type_id (-1 for no type).
  std::int32_t records_of_type(std::int32_t type_id);
  /// The tags in use, sorted, each with its number of records.
  const std::vector<TagEntry>& tags();
  std::size_t tag_count() { return tags().size(); }
  const std::u16string& tag(std::size_t i) { return tags().at(i).tag; }
  std::int32_t tag_record_count(std::size_t i) { return tags().at(i).count; }
  /// The ids, in id-list order, of the records that pass the filters (see RecordFilter; the texts
  /// in line form, as search_form makes them).
  std::vector<std::int32_t> filter_records(std::int32_t type_filter, std::string_view text_filter,
                                           std::string_view tag_filter);

  /// Cheap reads of a listed object's stored line, for lists of many rows: no object is built and
  /// no cache is touched. An id that names no object of the kind gives an empty name and icon 0.
  std::u16string record_name(std::int32_t id) const;
  std::int32_t record_icon(std::int32_t id) const;
  /// The name a list shows for a type (RecordType::display_name): "Unassigned" for -1.
  std::u16string type_display_name(std::int32_t id) const;
  /// The type's icon index; 0 for -1, the unassigned type.
  std::int32_t type_icon(std::int32_t id) const;

  /// The name field of a listed type's line, in line form without its ","; empty for an id that
  /// names no type.
  std::string_view type_name_field(std::int32_t id) const;
  /// The order of types in the lists: by name_compare of their names, -1 last.
  int type_compare(std::int32_t a, std::int32_t b) const;

  // ---- Notices --------------------------------------------------------------------------------

  /// Version plus 1, modified the current change time, dirty.
  void touch();
  /// Marks what changed: kTypesChanged and/or kRecordsChanged (kEverythingChanged for the whole
  /// content). Stale indexes and record set, dropped cached objects (for id, or all without one),
  /// the monitor told; kEverythingChanged also forgets every live object.
  void notify(unsigned flags, std::optional<std::int32_t> id = std::nullopt);

  // ---- Sync support ---------------------------------------------------------------------------

  /// Overwrites copy with the store; throws WalletError "DatabaseModified" when the store's
  /// version or modified differ from copy's (it changed since copy was taken).
  void copy_store_if_unchanged(DatabaseStore& copy) const;
  /// Replaces the store by merged (whose version and modified must equal the store's, else
  /// "DatabaseModified" and nothing changes), touches it and writes the new version and modified
  /// back into merged. Live objects with pending ids get their new ids from the maps (pending
  /// position -> new id, for types and records; pending type ids of records too). A map is used
  /// only when it has one entry per line of the pending list it replaces and each entry is -1 or
  /// an id of merged's committed list. Live objects the maps do not cover become new objects (id
  /// 0: committing one adds an entry, it never overwrites another entry's line), and record type
  /// references they do not cover become -1. Tells with kTypesChanged | kRecordsChanged, or with
  /// kEverythingChanged when the maps did not cover every live object (which stay attached).
  void apply_merged_store(DatabaseStore& merged, const std::vector<std::int32_t>& type_map,
                          const std::vector<std::int32_t>& record_map);
  /// For a sync whose peer stored the merged content while the live store changed meanwhile (so
  /// apply_merged_store refused it): the pending entries the maps gave committed ids move, as they
  /// are now (edits and deletions since included), to those committed positions, leaving empty
  /// pending lines behind so that later pending ids keep their positions; records' references to
  /// moved types and the live objects follow. Entries the maps do not cover stay pending. With
  /// this, the next sync meets the peer's copy of those entries under the same ids instead of
  /// adding a second, newer one. Touches and tells (kTypesChanged | kRecordsChanged) when anything
  /// moved.
  void assign_pending_ids(const std::vector<std::int32_t>& type_map,
                          const std::vector<std::int32_t>& record_map);
  /// Keeps, with the content and until it is saved with it, the ids a sync was granted for the
  /// pending entries (maps as for apply_merged_store) before its peer may store them
  /// (DatabaseStore::claimed). Cleared when the content is replaced (apply_merged_store) or the
  /// entries move (assign_pending_ids, settle_claimed_ids). Marks the database dirty; the
  /// version stays, as the content does.
  void record_claimed_ids(const std::vector<std::int32_t>& type_map,
                          const std::vector<std::int32_t>& record_map);
  /// The pending entries take the claimed ids kept by record_claimed_ids, as assign_pending_ids
  /// gives them, and the claim is dropped. Answers whether there was a claim.
  bool settle_claimed_ids();

 private:
  friend class WalletObj;
  friend class RecordSet;

  ObjectCache& cache(Kind kind) { return kind == kTypes ? type_cache_ : record_cache_; }
  const ObjectCache& cache(Kind kind) const { return kind == kTypes ? type_cache_ : record_cache_; }
  void attach_object(WalletObj* obj) { cache(obj->kind()).attach(obj); }
  void detach_object(WalletObj* obj) { cache(obj->kind()).detach(obj); }
  void uncache_object(WalletObj* obj) { cache(obj->kind()).take_out(obj); }
  WalletObj* cached_object(Kind kind, std::int32_t id);
  void write_file();
  // Rewrites the records of a stored type after its icon or fields changed or it was deleted;
  // answers whether any record was rewritten.
  bool propagate_type_change(const RecordType& old_type, const RecordType& new_type, bool deleted);
  // notify without forgetting the live objects.
  void announce(unsigned flags, std::optional<std::int32_t> id = std::nullopt);
  // Live objects with pending ids take the ids the maps give their positions (pending type
  // references of records too). An object the maps do not cover becomes a new object (id 0), so
  // that committing it adds an entry instead of overwriting what now holds its old position; a
  // type reference they do not cover becomes -1. Answers whether the maps covered everything.
  bool renumber_live_objects(const std::vector<std::int32_t>& type_map,
                             const std::vector<std::int32_t>& record_map);

  void* owner_;
  DatabaseFiles* files_;
  WalletDBMonitor* monitor_ = nullptr;
  Ref<RecordSet> record_set_;
  DatabaseStore store_;
  bool no_database_ = true;
  bool dirty_ = false;
  std::u16string path_;
  Key key_{};
  bool has_previous_key_ = false;
  Key previous_key_{};
  ObjectCache type_cache_{kTypeCacheCapacity};
  ObjectCache record_cache_{kRecordCacheCapacity};
  std::vector<std::int32_t> id_lists_[2];
  bool id_lists_stale_[2] = {true, true};
  std::map<std::int32_t, std::int32_t> type_usage_;
  bool type_usage_stale_ = true;
  std::vector<TagEntry> tag_index_;
  bool tag_index_stale_ = true;
};

}  // namespace tovr::wallet
