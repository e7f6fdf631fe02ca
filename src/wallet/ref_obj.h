#pragma once
// Intrusive reference counting for the shared objects of the wallet store (records, record types,
// the database and its record set). Counts are plain integers: every object lives on the one
// thread that owns its database.
#include <cstdint>
#include <utility>

namespace tovr::wallet {

/// Base of every counted object. A new object has one reference, owned by whoever created it
/// (usually adopted at once by a Ref). Not thread-safe.
class RefObj {
 public:
  RefObj() = default;
  /// A copy is a new object: it starts with one reference of its own.
  RefObj(const RefObj&) : refcount_(1) {}
  RefObj& operator=(const RefObj&) = delete;
  virtual ~RefObj() = default;

  void add_ref() { ++refcount_; }
  /// Drops one reference; the last one calls on_last_release and destroys the object.
  void release() {
    if (--refcount_ == 0) {
      on_last_release();
      delete this;
    }
  }
  std::int32_t refcount() const { return refcount_; }

 protected:
  /// Called just before the object is destroyed by its last release.
  virtual void on_last_release() {}

 private:
  std::int32_t refcount_ = 1;
};

/// A counted handle: add_ref on copy, release on destruction. May be null.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  /// Takes one more reference to p (which may be null).
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->add_ref();
  }
  /// Takes over a reference the caller already holds (a freshly created object, for example).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }

  Ref(const Ref& other) : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  Ref(const Ref<U>& other) : Ref(other.get()) {}
  template <typename U>
  Ref(Ref<U>&& other) noexcept : p_(other.detach()) {}

  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  /// Gives up the reference without releasing it; the caller now owns it.
  T* detach() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

/// Creates a counted object and hands its first reference to the returned handle.
template <typename T, typename... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tovr::wallet
