#pragma once
// The common part of records and record types: identity, change time and the life cycle
// read from a line -> shared from a cache -> private editable copy -> committed back as a line.
#include <cstdint>
#include <string>
#include <string_view>

#include "wallet/ref_obj.h"
#include "wallet/store.h"

namespace tovr::wallet {

class LineReader;
class LineWriter;
class WalletDB;

/// Base of Record and RecordType. Ids: committed position p is p + 1, pending position p is
/// 0x80000000 | p, 0 an object never committed, -1 the null object (for types: the unassigned
/// type). Objects are used only on the thread that owns their database, and the database must
/// outlive them (db is a plain pointer).
class WalletObj : public RefObj {
 public:
  /// The owning database; null only for objects made outside any database (line tools, tests).
  WalletDB* db() const { return db_; }
  bool is_dirty() const { return dirty_; }
  /// Stamp of the last hand-out from the database's cache; 0 when the cache does not hold it.
  std::uint32_t cache_stamp() const { return cache_stamp_; }
  std::int32_t id() const { return id_; }
  /// Seconds since 1970 on the corrected clock; 0 in the built-in objects.
  std::uint32_t change_time() const { return change_time_; }
  Kind kind() const { return is_record() ? kRecords : kTypes; }

  virtual bool is_record() const { return false; }

  /// Sets the id and clears dirty; unless id is -1, reads the object from its stored line first.
  /// Used by the database's cache.
  void load(std::int32_t id);
  /// Reads change time and body from a whole object line (the rest of the object is reset first).
  void read_line(std::string_view line);
  /// The object line for the object as it is, with its current change time.
  std::string to_line() const;

  /// Stores a changed object: stamps the change time, builds the line, validates it (a type whose
  /// name another type has throws WalletError "TypeNameExists" and keeps its edits) and hands it
  /// to the database, which gives a new object its id. Nothing happens for a clean object or for
  /// id -1. Throws InternalError when the object has no database.
  void commit();
  /// Deletes the object for every reader of the database: its line becomes "#" + the change time.
  /// Nothing happens for ids 0 and -1.
  void remove();

  /// Turns a handle to a shared (cached) object into a handle to a private, editable one: taken out
  /// of the cache when the handle is its only other holder, else copied. Sets dirty. Every editor
  /// calls this before changing anything.
  template <typename T>
  static void make_editable(Ref<T>& handle) {
    WalletObj* editable = make_editable_object(handle.get());
    if (editable != handle.get()) handle = Ref<T>::adopt(static_cast<T*>(editable));
  }

 protected:
  explicit WalletObj(WalletDB* db) : db_(db) {}
  /// Copies db, dirty, id, change time and fields; the copy is not cached.
  WalletObj(const WalletObj& other);

  void on_last_release() override;
  void set_dirty() { dirty_ = true; }

  /// The part of the line after the change time.
  virtual void write_body(LineWriter& writer) const;
  /// Reads the body; the object's fields are at their defaults.
  virtual void read_body(LineReader& reader);
  /// Checks the finished line before it is stored; may throw.
  virtual void validate_line(std::string_view line) const;
  /// Resets the object's own fields before a read.
  virtual void clear_body() {}
  /// A private copy (refcount 1, not cached).
  virtual WalletObj* clone() const = 0;
  /// Called after the database stored the object's line.
  virtual void after_commit() {}

 private:
  friend class WalletDB;
  friend class ObjectCache;

  // Answers obj itself or a new copy whose first reference the caller owns (the caller then
  // releases its reference to obj); see make_editable.
  static WalletObj* make_editable_object(WalletObj* obj);
  std::string build_line(std::uint32_t time) const;

  WalletDB* db_;
  bool dirty_ = false;
  std::uint32_t cache_stamp_ = 0;
  std::int32_t id_ = 0;
  std::uint32_t change_time_ = 0;
};

}  // namespace tovr::wallet
