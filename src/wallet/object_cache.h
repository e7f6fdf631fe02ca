#pragma once
// The shared objects of one kind that a database has parsed from their lines, and the set of all
// objects of that kind attached to the database.
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>

namespace tovr::wallet {

class WalletObj;

/// Holds one reference to each cached object. When a new object would exceed the capacity, the
/// cached object handed out least recently is evicted first, but never one that someone else still
/// holds (the cache then grows past its capacity). Single-threaded.
class ObjectCache {
 public:
  explicit ObjectCache(std::size_t capacity) : capacity_(capacity) {}
  ~ObjectCache();
  ObjectCache(const ObjectCache&) = delete;
  ObjectCache& operator=(const ObjectCache&) = delete;

  /// The cached object for id (without a new reference), or null.
  WalletObj* find(std::int32_t id) const;
  /// Makes room as far as possible, then takes over the caller's reference to obj (just loaded,
  /// not cached, id set) and adds it to the live set.
  void insert(WalletObj* obj);
  /// Stamps obj as handed out now and adds a reference for the caller.
  void hand_out(WalletObj* obj);
  /// Stops sharing the object for id, if cached: stamp 0, the cache's reference released.
  void drop(std::int32_t id);
  void drop_all();
  /// Takes obj out of the cache (stamp 0) and releases the cache's reference; obj stays live.
  void take_out(WalletObj* obj);

  std::size_t size() const { return by_id_.size(); }
  std::size_t capacity() const { return capacity_; }

  /// Every object of this kind attached to the database: cached, private copies and new objects.
  const std::unordered_set<WalletObj*>& live_set() const { return live_; }
  void attach(WalletObj* obj) { live_.insert(obj); }
  void detach(WalletObj* obj) { live_.erase(obj); }
  void clear_live_set() { live_.clear(); }

 private:
  void evict_for_one_more();
  void forget(std::map<std::int32_t, WalletObj*>::iterator it);

  std::size_t capacity_;
  std::map<std::int32_t, WalletObj*> by_id_;
  std::uint32_t counter_ = 0;  // the last stamp handed out; stamps are never 0
  std::unordered_set<WalletObj*> live_;
};

}  // namespace tovr::wallet
