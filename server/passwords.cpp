/*
 * Hashes and verifies passwords with Argon2id on a fixed pool of worker threads. Each public call
 * wraps its library call in a job, queues it under the mutex and blocks on a future until a worker
 * has run it. Workers run jobs in queue order at lowered priority and leave once stopping_ is set
 * and the queue is empty. The destructor sets that flag and joins them.
 */
#include "server/passwords.h"

#include <argon2.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "server/secrets.h"
#include "wallet/crypto.h"

namespace tovr::server {

namespace {
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kHashNiceness = 5;
}  // namespace

PasswordHasher::PasswordHasher(std::uint32_t memory_kib, std::uint32_t iterations)
    : memory_kib_(memory_kib), iterations_(iterations) {
  // At least two workers, even when hardware_concurrency reports 0 or 1.
  const unsigned count = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i)
    threads_.emplace_back([this] {
      // Below the other requests' threads: a log-in takes long by design, the others should not.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHashNiceness);
      std::unique_lock lock(mutex_);
      while (true) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Once stopping_ is set, the jobs still queued are run before the worker leaves, so no
        // caller stays blocked.
        if (queue_.empty()) return;
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the job runs, so other workers and callers can use the queue.
        lock.unlock();
        job();
        lock.lock();
      }
    });
  // This hash goes through the queue like any other, so it must come after the workers start.
  dummy_ = hash(random_hex(16));
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void PasswordHasher::on_hash_thread(const std::function<void()>& work) const {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    // The job refers to work and done on this frame; they stay alive because finished.get() does
    // not return before the promise is set.
    queue_.emplace_back([&] {
      try {
        work();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
  }
  queued_.notify_one();
  finished.get();
}

std::string PasswordHasher::hash(std::string_view password) const {
  unsigned char salt[kSaltBytes];
  wallet::random_bytes(salt, sizeof salt);
  std::vector<char> encoded(
      argon2_encodedlen(iterations_, memory_kib_, kLanes, kSaltBytes, kHashBytes, Argon2_id));
  int rc = ARGON2_OK;
  on_hash_thread([&] {
    rc = argon2id_hash_encoded(iterations_, memory_kib_, kLanes, password.data(), password.size(),
                               salt, sizeof salt, kHashBytes, encoded.data(), encoded.size());
  });
  if (rc != ARGON2_OK) throw InternalError(u"Argon2id: " + widen(argon2_error_message(rc)));
  return std::string(encoded.data());
}

bool PasswordHasher::verify(const std::string& encoded, std::string_view password) const {
  bool good = false;
  on_hash_thread([&] {
    good = argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
  });
  return good;
}

void PasswordHasher::verify_nothing(std::string_view password) const {
  // The result is dropped; only the time spent matters.
  on_hash_thread([&] { (void)argon2id_verify(dummy_.c_str(), password.data(), password.size()); });
}

}  // namespace tovr::server
