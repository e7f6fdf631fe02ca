#pragma once
// The Store on SQLite: one file, service.db, in the data folder, in WAL mode so that readers do not
// wait for a writer. Each calling thread borrows a connection from a small pool.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store.h"

struct sqlite3;

namespace tovr::server {

class SqliteStore : public Store {
 public:
  /// Opens or creates `folder`/service.db (folder 0700, file 0600) and its tables.
  /// Failure: StoreError.
  explicit SqliteStore(const std::string& folder);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::optional<std::int64_t> create_account(const std::string& username,
                                             const std::string& password_hash,
                                             std::int64_t now) override;
  std::optional<Account> find_account(const std::string& username) override;
  bool set_password(const std::string& username, const std::string& password_hash) override;
  bool delete_account(const std::string& username) override;

  void create_session(const SessionRecord& session, int keep) override;
  std::optional<SessionRecord> find_session(const std::string& id_hash) override;
  void touch_session(const std::string& id_hash, std::int64_t now) override;
  bool delete_session(const std::string& id_hash) override;
  void create_token(const std::string& token_hash, const std::string& session_hash,
                    std::int64_t expires) override;
  std::optional<TokenRecord> find_token(const std::string& token_hash) override;
  void purge_expired(std::int64_t now, std::int64_t idle_before) override;

  CopyInfo copy_info(std::int64_t account_id) override;
  std::optional<std::string> read_copy(std::int64_t account_id, std::uint32_t version,
                                       std::int64_t offset, std::int64_t length) override;
  using Store::replace_copy;
  std::optional<CopyInfo> replace_copy(std::int64_t account_id, std::uint32_t expected_version,
                                       const CopySource& data, std::int64_t now) override;

  Counters counters(std::int64_t account_id) override;
  std::optional<Counters> claim_ids(std::int64_t account_id, const IdClaim& claim) override;

  const std::string& path() const { return path_; }

 private:
  class Lease;
  sqlite3* open_connection();

  std::string path_;
  // Writers of this process queue here rather than in SQLite's busy handler, which sleeps in
  // growing steps; the busy timeout still covers writers of other processes (the operator's
  // commands).
  std::mutex write_mutex_;
  std::mutex pool_mutex_;
  std::vector<sqlite3*> idle_;
};

}  // namespace tovr::server
