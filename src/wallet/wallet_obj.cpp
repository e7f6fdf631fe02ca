/*
 * Implements the life cycle shared by records and types. An object line holds the change time
 * followed by the body that subclasses write and read. commit stamps the line with the adjusted
 * clock, validates it and hands it to the database. remove stores a deletion line of "#" plus the
 * hexadecimal change time. make_editable_object turns a cached, shared object into a private one,
 * either by taking it out of the cache or by cloning it.
 */
#include "wallet/wallet_obj.h"

#include "core/clock.h"
#include "core/errors.h"
#include "wallet/object_line.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

// A copy starts with cache stamp 0, so it counts as uncached and make_editable treats it as
// already private.
WalletObj::WalletObj(const WalletObj& other)
    : RefObj(other),
      db_(other.db_),
      dirty_(other.dirty_),
      cache_stamp_(0),
      id_(other.id_),
      change_time_(other.change_time_) {}

// Lets the database drop its bookkeeping for the object once the last reference goes.
void WalletObj::on_last_release() {
  if (db_) db_->detach_object(this);
}

void WalletObj::write_body(LineWriter&) const {}
void WalletObj::read_body(LineReader&) {}
void WalletObj::validate_line(std::string_view) const {}

void WalletObj::load(std::int32_t id) {
  if (id != -1) {
    if (!db_) throw InternalError(u"WalletObj::load() without a database");
    read_line(db_->object_line(kind(), id));
  }
  // The id is set only after a successful read, so a read that throws leaves the old id in place.
  id_ = id;
  dirty_ = false;
}

void WalletObj::read_line(std::string_view line) {
  clear_body();
  LineReader reader(line);
  // The change time is the line's first field, and the body follows it.
  change_time_ = reader.integer();
  read_body(reader);
}

std::string WalletObj::build_line(std::uint32_t time) const {
  std::string line;
  LineWriter writer(line);
  writer.integer(time);
  writer.separator();
  write_body(writer);
  return line;
}

std::string WalletObj::to_line() const { return build_line(change_time_); }

void WalletObj::commit() {
  // A clean object or the null object stores nothing.
  if (id_ == -1 || !dirty_) return;
  if (!db_) throw InternalError(u"WalletObj::commit() without a database");
  std::uint32_t now = clock::adjusted_now();
  std::string line = build_line(now);
  // Validation comes before anything changes: a refused object keeps its edits and stays dirty.
  validate_line(line);
  // The change time is kept only after validation passes.
  change_time_ = now;
  db_->store_object(*this, std::move(line));
  dirty_ = false;
  after_commit();
}

void WalletObj::remove() {
  // Id 0 has never been stored and -1 is the null object, so neither has a line to delete.
  if (id_ == -1 || id_ == 0) return;
  if (!db_) throw InternalError(u"WalletObj::remove() without a database");
  change_time_ = clock::adjusted_now();
  db_->store_object(*this, "#" + hex_text(change_time_));
  dirty_ = true;
}

WalletObj* WalletObj::make_editable_object(WalletObj* obj) {
  if (!obj) throw InternalError(u"make_editable() of a null handle");
  // Stamp 0 means the cache does not hold the object, so it is already private.
  if (obj->cache_stamp_ == 0) {
    obj->dirty_ = true;
    return obj;
  }
  // Two references mean the cache and the caller's handle.
  if (obj->refcount() == 2) {
    // Held by the cache and this handle only: take it out of the cache and keep it.
    obj->db_->uncache_object(obj);
    obj->dirty_ = true;
    return obj;
  }
  // Other holders still share the object, so the edits go to a clone that is attached to the
  // database.
  WalletObj* copy = obj->clone();
  copy->dirty_ = true;
  if (copy->db_) copy->db_->attach_object(copy);
  return copy;  // the caller's handle moves to the copy and releases the shared object
}

}  // namespace tovr::wallet
