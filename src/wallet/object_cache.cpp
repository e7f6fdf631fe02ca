/*
 * Keeps one reference per cached object in by_id_ and orders eviction by the stamp that hand_out
 * writes from a running counter. Whenever an object leaves the map, its stamp is set to 0 before
 * the cache's reference is released.
 */
#include "wallet/object_cache.h"

#include "wallet/wallet_obj.h"

namespace tovr::wallet {

ObjectCache::~ObjectCache() { drop_all(); }

WalletObj* ObjectCache::find(std::int32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void ObjectCache::evict_for_one_more() {
  // A refcount of exactly 1 means only the cache holds the object. When no object qualifies, the
  // loop stops and the cache stays over capacity.
  while (by_id_.size() + 1 > capacity_) {
    auto victim = by_id_.end();
    for (auto it = by_id_.begin(); it != by_id_.end(); ++it) {
      if (it->second->refcount() != 1) continue;  // in use
      if (victim == by_id_.end() || it->second->cache_stamp_ < victim->second->cache_stamp_)
        victim = it;
    }
    if (victim == by_id_.end()) return;
    forget(victim);
  }
}

void ObjectCache::insert(WalletObj* obj) {
  evict_for_one_more();
  by_id_.emplace(obj->id(), obj);
  live_.insert(obj);
}

void ObjectCache::hand_out(WalletObj* obj) {
  obj->add_ref();
  // Once counter_ wraps past its maximum it is set back to 1, so a stamp is never 0.
  if (counter_ == 0) counter_ = 1;
  obj->cache_stamp_ = counter_++;
}

void ObjectCache::forget(std::map<std::int32_t, WalletObj*>::iterator it) {
  WalletObj* obj = it->second;
  by_id_.erase(it);
  obj->cache_stamp_ = 0;
  obj->release();  // may destroy it, which takes it out of the live set
}

void ObjectCache::drop(std::int32_t id) {
  auto it = by_id_.find(id);
  if (it != by_id_.end()) forget(it);
}

void ObjectCache::drop_all() {
  auto cached = std::move(by_id_);
  by_id_.clear();
  for (auto& [id, obj] : cached) {
    obj->cache_stamp_ = 0;
    obj->release();
  }
}

void ObjectCache::take_out(WalletObj* obj) {
  auto it = by_id_.find(obj->id());
  if (it != by_id_.end() && it->second == obj) {
    forget(it);
  } else {
    obj->cache_stamp_ = 0;
  }
}

}  // namespace tovr::wallet
