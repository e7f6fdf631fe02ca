/*
 * Stores accounts, sessions, tokens, one database copy per account and per-account id counters in
 * one SQLite file in WAL mode. Each operation borrows a connection through Lease, which reuses an
 * idle one or opens a new one and puts it back when it goes out of scope, so many threads can work
 * at once, each on its own connection. Every write holds write_mutex_ and, when it both reads and
 * writes, runs inside a BEGIN IMMEDIATE Transaction, so read-modify-write steps such as version
 * and counter checks cannot interleave. Reads take no mutex and rely on SQLite snapshots. The
 * constructor creates the file, checks the schema version and creates the tables.
 */
#include "server/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/file.h"
#include "core/text.h"
#include "server/api_error.h"

namespace tovr::server {

namespace {

constexpr int kSchemaVersion = 1;
// How long a statement waits for another connection's lock before SQLite reports busy, which
// step() then turns into a StoreError.
constexpr int kBusyTimeoutMs = 10000;

// A session's tokens are deleted along with it, and an account's sessions and copy are deleted
// along with the account, but only on connections with foreign_keys on, which open_connection
// sets. Each account holds at most one copy row, keyed by account_id.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created INTEGER NOT NULL,
  pid_type INTEGER NOT NULL DEFAULT 65,
  pid_record INTEGER NOT NULL DEFAULT 65
);
CREATE TABLE IF NOT EXISTS sessions (
  id_hash BLOB PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  authkey TEXT NOT NULL,
  created INTEGER NOT NULL,
  last_used INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id, last_used);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash BLOB PRIMARY KEY,
  session_hash BLOB NOT NULL REFERENCES sessions(id_hash) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_by_session ON tokens(session_hash);
CREATE INDEX IF NOT EXISTS tokens_by_expiry ON tokens(expires);
CREATE TABLE IF NOT EXISTS copies (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  size INTEGER NOT NULL,
  data BLOB NOT NULL
);
)sql";

// The message is "what: SQLite's last error on db"; with a null db only the operation name
// remains.
[[noreturn]] void fail(sqlite3* db, const char* what) {
  std::u16string text = widen(what);
  if (db) text += u": " + from_system_utf8(sqlite3_errmsg(db));
  throw StoreError(text);
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::u16string text = u"SQLite: " + from_system_utf8(message ? message : "error");
    sqlite3_free(message);
    throw StoreError(text);
  }
}

/// One prepared statement; binds by position (from 1), steps, reads columns (from 0).
class Statement {
 public:
  // A statement that fails to compile throws, so a Statement that exists always holds a valid
  // handle for the destructor to finalize.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string may be destroyed before the
  // statement steps.
  Statement& bind_text(int index, const std::string& value) {
    check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind_blob(int index, const std::string& value) {
    check(sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
    return *this;
  }
  /// True while a row is available.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  // Steps until done, for statements whose rows, if any, are not wanted.
  void run() {
    while (step()) {
    }
  }
  /// Ends a read early, so that the statement holds no read lock when the transaction commits.
  void reset() { sqlite3_reset(stmt_); }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  // The column is read as a blob so that hash columns keep every byte, including zeros; a NULL
  // column gives an empty string.
  std::string text(int column) {
    const auto* p = sqlite3_column_blob(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : "";
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// BEGIN (IMMEDIATE for read-modify-write) ... COMMIT; rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at BEGIN; a deferred transaction that reads first and writes
  // later can instead fail with busy when it tries to upgrade.
  Transaction(sqlite3* db, bool immediate) : db_(db) {
    exec(db, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  // Any early return or exception before commit() rolls back, as when create_account finds the
  // name taken.
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // done_ is set only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  void commit() {
    exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace

/// A connection borrowed from the pool for one operation.
class SqliteStore::Lease {
 public:
  // The pool mutex is held only while taking a connection; a new one is opened outside the lock
  // when the pool is empty, so the pool grows up to the number of operations running at once.
  explicit Lease(SqliteStore& store) : store_(store) {
    {
      std::lock_guard lock(store.pool_mutex_);
      if (!store.idle_.empty()) {
        db_ = store.idle_.back();
        store.idle_.pop_back();
      }
    }
    if (!db_) db_ = store.open_connection();
  }
  // A connection with a transaction still open is rolled back before it returns to the pool, so
  // the next borrower starts clean. Statements and Transactions are declared after their Lease and
  // so are destroyed before it.
  ~Lease() {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    std::lock_guard lock(store_.pool_mutex_);
    store_.idle_.push_back(db_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  operator sqlite3*() const { return db_; }

 private:
  SqliteStore& store_;
  sqlite3* db_ = nullptr;
};

// The database lives at folder/service.db, and the folder is created if it is missing.
SqliteStore::SqliteStore(const std::string& folder) : path_(folder + "/service.db") {
  file::create_directories(from_system_utf8(folder));
  // Created owner-only before SQLite opens it; the -wal and -shm files take its permissions.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw file::FileError(from_system_utf8(path_));
  ::close(fd);

  // The first connection is put into the pool, so later leases reuse it.
  sqlite3* db = open_connection();
  idle_.push_back(db);
  // WAL mode is recorded in the database file, letting readers proceed while one writer commits.
  exec(db, "PRAGMA journal_mode=WAL");
  Statement version(db, "PRAGMA user_version");
  // A new, empty database reports user_version 0, which leads to creating the tables.
  int found = version.step() ? static_cast<int>(version.integer(0)) : 0;
  if (found > kSchemaVersion)
    throw StoreError(u"service.db was written by a newer tovrin-service (schema " +
                     to_decimal(static_cast<std::uint32_t>(found)) + u")");
  // IF NOT EXISTS makes this a no-op on an existing database; doing it in one transaction writes
  // the tables and the version together or not at all.
  Transaction tx(db, true);
  exec(db, kSchema);
  exec(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  tx.commit();
}

// Only pooled connections are closed, so every Lease must have ended before the store is
// destroyed.
SqliteStore::~SqliteStore() {
  for (sqlite3* db : idle_) sqlite3_close_v2(db);
}

// NOMUTEX drops SQLite's per-connection locking; a leased connection is used by one thread at a
// time.
sqlite3* SqliteStore::open_connection() {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path_.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::u16string text = u"cannot open " + from_system_utf8(path_) + u": " +
                          from_system_utf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // sqlite3_open_v2 may return a handle even on failure, and it must be closed; closing a null
    // handle does nothing.
    sqlite3_close_v2(db);
    throw StoreError(text);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    // foreign_keys is a per-connection setting, so every new connection sets it, or the cascades
    // in the schema would not run; synchronous=FULL syncs on each commit.
    exec(db, "PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL");
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  return db;
}

// Returns nullopt when the username already exists. The new id comes from this connection's last
// insert, read before commit; AUTOINCREMENT keeps ids of deleted accounts from being reused.
std::optional<std::int64_t> SqliteStore::create_account(const std::string& username,
                                                        const std::string& password_hash,
                                                        std::int64_t now) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Statement exists(db, "SELECT 1 FROM accounts WHERE username = ?");
  if (exists.bind_text(1, username).step()) return std::nullopt;
  exists.reset();
  Statement insert(db, "INSERT INTO accounts (username, password_hash, created) VALUES (?, ?, ?)");
  insert.bind_text(1, username).bind_text(2, password_hash).bind(3, now).run();
  std::int64_t id = sqlite3_last_insert_rowid(db);
  tx.commit();
  return id;
}

std::optional<Account> SqliteStore::find_account(const std::string& username) {
  Lease db(*this);
  Statement q(db, "SELECT id, username, password_hash FROM accounts WHERE username = ?");
  if (!q.bind_text(1, username).step()) return std::nullopt;
  return Account{q.integer(0), q.text(1), q.text(2)};
}

// Returns false for an unknown username. A new password deletes every session of the account, and
// with them their tokens, in the same transaction as the update.
bool SqliteStore::set_password(const std::string& username, const std::string& password_hash) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Statement q(db, "SELECT id FROM accounts WHERE username = ?");
  if (!q.bind_text(1, username).step()) return false;
  std::int64_t id = q.integer(0);
  q.reset();
  Statement update(db, "UPDATE accounts SET password_hash = ? WHERE id = ?");
  update.bind_text(1, password_hash).bind(2, id).run();
  Statement drop(db, "DELETE FROM sessions WHERE account_id = ?");
  drop.bind(1, id).run();
  tx.commit();
  return true;
}

// One statement in autocommit mode; the cascade removes the account's sessions, their tokens and
// its copy. sqlite3_changes counts only rows deleted directly, so the result is true exactly when
// the account existed.
bool SqliteStore::delete_account(const std::string& username) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Statement q(db, "DELETE FROM accounts WHERE username = ?");
  q.bind_text(1, username).run();
  return sqlite3_changes(db) > 0;
}

// A duplicate id_hash makes the insert throw and the transaction roll back.
void SqliteStore::create_session(const SessionRecord& s, int keep) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Statement insert(db,
                   "INSERT INTO sessions (id_hash, account_id, authkey, created, last_used) "
                   "VALUES (?, ?, ?, ?, ?)");
  insert.bind_blob(1, s.id_hash)
      .bind(2, s.account_id)
      .bind_text(3, s.authkey)
      .bind(4, s.created)
      .bind(5, s.last_used)
      .run();
  // Keeps the `keep` most recently used sessions of the account, newest first and ties broken by
  // creation. For example, with keep 64, inserting a 65th session deletes the one used least
  // recently, together with its tokens.
  Statement trim(db,
                 "DELETE FROM sessions WHERE account_id = ?1 AND id_hash NOT IN ("
                 "SELECT id_hash FROM sessions WHERE account_id = ?1 "
                 "ORDER BY last_used DESC, created DESC LIMIT ?2)");
  trim.bind(1, s.account_id).bind(2, keep).run();
  tx.commit();
}

std::optional<SessionRecord> SqliteStore::find_session(const std::string& id_hash) {
  Lease db(*this);
  Statement q(db, "SELECT account_id, authkey, created, last_used FROM sessions WHERE id_hash = ?");
  if (!q.bind_blob(1, id_hash).step()) return std::nullopt;
  // The record carries back the id_hash it was looked up by.
  return SessionRecord{id_hash, q.integer(0), q.text(1), q.integer(2), q.integer(3)};
}

void SqliteStore::touch_session(const std::string& id_hash, std::int64_t now) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  // max keeps last_used from moving backwards when an older `now` arrives late from another
  // thread; an unknown id changes nothing.
  Statement q(db, "UPDATE sessions SET last_used = max(last_used, ?) WHERE id_hash = ?");
  q.bind(1, now).bind_blob(2, id_hash).run();
}

// Returns whether a session was removed.
bool SqliteStore::delete_session(const std::string& id_hash) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  // The tokens go with their session (ON DELETE CASCADE).
  Statement q(db, "DELETE FROM sessions WHERE id_hash = ?");
  q.bind_blob(1, id_hash).run();
  return sqlite3_changes(db) > 0;
}

// The foreign key requires session_hash to name an existing session, and token_hash must be new;
// otherwise step throws.
void SqliteStore::create_token(const std::string& token_hash, const std::string& session_hash,
                               std::int64_t expires) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Statement q(db, "INSERT INTO tokens (token_hash, session_hash, expires) VALUES (?, ?, ?)");
  q.bind_blob(1, token_hash).bind_blob(2, session_hash).bind(3, expires).run();
}

// A row is returned even after expires has passed; purge_expired deletes such rows.
std::optional<TokenRecord> SqliteStore::find_token(const std::string& token_hash) {
  Lease db(*this);
  Statement q(db, "SELECT session_hash, expires FROM tokens WHERE token_hash = ?");
  if (!q.bind_blob(1, token_hash).step()) return std::nullopt;
  return TokenRecord{q.text(0), q.integer(1)};
}

// A token whose expires equals now is deleted, while a session whose last_used equals idle_before
// is kept. Deleting sessions also removes their remaining tokens.
void SqliteStore::purge_expired(std::int64_t now, std::int64_t idle_before) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Statement tokens(db, "DELETE FROM tokens WHERE expires <= ?");
  tokens.bind(1, now).run();
  Statement sessions(db, "DELETE FROM sessions WHERE last_used < ?");
  sessions.bind(1, idle_before).run();
  tx.commit();
}

// An account without a copy gives a default CopyInfo.
CopyInfo SqliteStore::copy_info(std::int64_t account_id) {
  Lease db(*this);
  Statement q(db, "SELECT version, modified, size FROM copies WHERE account_id = ?");
  if (!q.bind(1, account_id).step()) return {};
  return CopyInfo{static_cast<std::uint32_t>(q.integer(0)), q.integer(1), q.integer(2)};
}

// The read transaction makes the version check and the blob read see the same snapshot, even while
// replace_copy commits a new copy. Without a copy, version 0 reads as empty and any other version
// gives nullopt; a version mismatch also gives nullopt.
std::optional<std::string> SqliteStore::read_copy(std::int64_t account_id, std::uint32_t version,
                                                  std::int64_t offset, std::int64_t length) {
  Lease db(*this);
  Transaction tx(db, false);
  Statement q(db, "SELECT version, size FROM copies WHERE account_id = ?");
  if (!q.bind(1, account_id).step()) {
    if (version != 0) return std::nullopt;
    return std::string();
  }
  if (static_cast<std::uint32_t>(q.integer(0)) != version) return std::nullopt;
  std::int64_t size = q.integer(1);
  q.reset();
  // The request is cut to the copy: with a size of 1000, offset 900 and length 500 become 900 and
  // 100, and an offset of 2000 becomes 1000 with length 0, giving an empty string.
  offset = std::clamp<std::int64_t>(offset, 0, size);
  length = std::clamp<std::int64_t>(length, 0, size - offset);
  std::string out(static_cast<std::size_t>(length), '\0');
  if (length > 0) {
    // Incremental blob I/O reads only the pages of this chunk, not the whole copy.
    sqlite3_blob* blob = nullptr;
    // account_id is the table's INTEGER PRIMARY KEY and therefore its rowid, which is what blob
    // open takes; the final 0 opens it read-only.
    if (sqlite3_blob_open(db, "main", "copies", "data", account_id, 0, &blob) != SQLITE_OK)
      fail(db, "blob open");
    int rc =
        sqlite3_blob_read(blob, out.data(), static_cast<int>(length), static_cast<int>(offset));
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) fail(db, "blob read");
  }
  tx.commit();
  return out;
}

// Compare-and-swap on the version: expected_version must equal the current one, which is 0 without
// a copy, or nullopt is returned and nothing changes.
std::optional<CopyInfo> SqliteStore::replace_copy(std::int64_t account_id,
                                                  std::uint32_t expected_version,
                                                  const CopySource& data, std::int64_t now) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Statement q(db, "SELECT version, modified FROM copies WHERE account_id = ?");
  CopyInfo old;
  if (q.bind(1, account_id).step()) {
    old.version = static_cast<std::uint32_t>(q.integer(0));
    old.modified = q.integer(1);
  }
  q.reset();
  if (old.version != expected_version) return std::nullopt;
  // The version goes up by one, and modified never decreases: an old copy at version 3 and
  // modified 1000, replaced with now 990, becomes version 4 with modified 1000.
  CopyInfo info{old.version + 1, std::max(now, old.modified), data.size()};
  // The row is made with a zero-filled blob of the right size, which is then written piece by
  // piece: a copy spooled to a file never has to be in memory whole.
  Statement put(db,
                "INSERT OR REPLACE INTO copies (account_id, version, modified, size, data) "
                "VALUES (?, ?, ?, ?, zeroblob(?))");
  put.bind(1, account_id)
      .bind(2, info.version)
      .bind(3, info.modified)
      .bind(4, info.size)
      .bind(5, info.size)
      .run();
  if (info.size > 0) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "copies", "data", account_id, 1, &blob) != SQLITE_OK)
      fail(db, "blob open");
    // The blob handle closes on every exit, including a throwing read or write, before the
    // Transaction destructor rolls back.
    std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> open_blob(blob, sqlite3_blob_close);
    constexpr std::int64_t kPiece = 256 * 1024;
    std::string piece;
    // Pieces of 256 KiB: a 600 KiB copy is written at 0, 256 and 512 KiB, in lengths of 256, 256
    // and 88 KiB.
    for (std::int64_t at = 0; at < info.size; at += kPiece) {
      const auto length = static_cast<std::size_t>(std::min(kPiece, info.size - at));
      piece.resize(length);
      // If data.read throws, the transaction rolls back and the previous copy stays as it was.
      data.read(at, piece.data(), length);
      if (sqlite3_blob_write(blob, piece.data(), static_cast<int>(length), static_cast<int>(at)) !=
          SQLITE_OK)
        fail(db, "blob write");
    }
  }
  // Readers see the old copy until this commit, and then the new one complete.
  tx.commit();
  return info;
}

namespace {
// An unknown account gives default Counters.
Counters read_counters(sqlite3* db, std::int64_t account_id) {
  Statement q(db, "SELECT pid_type, pid_record FROM accounts WHERE id = ?");
  if (!q.bind(1, account_id).step()) return {};
  return Counters{static_cast<std::uint32_t>(q.integer(0)),
                  static_cast<std::uint32_t>(q.integer(1))};
}
}  // namespace

Counters SqliteStore::counters(std::int64_t account_id) {
  Lease db(*this);
  return read_counters(db, account_id);
}

// Each counter with a nonzero count must equal its claimed start and then moves past the claim:
// type 65 claimed with start 65 and count 3 becomes 68. A zero count leaves that counter unchecked
// and unchanged, and any mismatch returns nullopt with nothing written.
std::optional<Counters> SqliteStore::claim_ids(std::int64_t account_id, const IdClaim& claim) {
  std::lock_guard writing(write_mutex_);
  Lease db(*this);
  Transaction tx(db, true);
  Counters c = read_counters(db, account_id);
  if ((claim.type_count != 0 && claim.type_start != c.type) ||
      (claim.record_count != 0 && claim.record_start != c.record))
    return std::nullopt;
  if (claim.type_count != 0) c.type = claim.type_start + claim.type_count;
  if (claim.record_count != 0) c.record = claim.record_start + claim.record_count;
  Statement update(db, "UPDATE accounts SET pid_type = ?, pid_record = ? WHERE id = ?");
  update.bind(1, c.type).bind(2, c.record).bind(3, account_id).run();
  tx.commit();
  return c;
}

}  // namespace tovr::server
