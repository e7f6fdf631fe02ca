#pragma once
// What the service keeps on disk: accounts with their id counters, sessions and tokens, and each
// account's copy of the wallet database. An interface, so that a store for a database server can
// stand beside the SQLite one. Every operation is atomic on its own and may be called from any
// thread at the same time; failures throw StoreError.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace tovr::server {

/// First id an account gives out: ids 1 to 64 of each kind belong to the objects every wallet
/// shares.
inline constexpr std::uint32_t kFirstAccountId = 65;
/// Ids have bit 31 free (the wallet marks pending objects with it).
inline constexpr std::int64_t kIdLimit = 0x7FFFFFFF;

struct Account {
  std::int64_t id = 0;
  std::string username;       // lower case
  std::string password_hash;  // Argon2id encoded
};

struct SessionRecord {
  std::string id_hash;  // secret_hash of the session id
  std::int64_t account_id = 0;
  std::string authkey;  // the account key of this session, needed to check token digests
  std::int64_t created = 0;
  std::int64_t last_used = 0;
};

struct TokenRecord {
  std::string session_hash;
  std::int64_t expires = 0;
};

/// The account's copy of the wallet database; all zero when there is none.
struct CopyInfo {
  std::uint32_t version = 0;
  std::int64_t modified = 0;
  std::int64_t size = 0;
  bool operator==(const CopyInfo&) const = default;
};

/// The account's next free ids.
struct Counters {
  std::uint32_t type = kFirstAccountId;
  std::uint32_t record = kFirstAccountId;
  bool operator==(const Counters&) const = default;
};

/// The ids one sync gave out, as its report names them: for each kind the first one (the counter
/// as the sync found it) and how many.
struct IdClaim {
  std::uint32_t type_start = 0;
  std::uint32_t type_count = 0;
  std::uint32_t record_start = 0;
  std::uint32_t record_count = 0;
};

/// The bytes of a new copy, read in pieces: a large upload lies in a temporary file.
class CopySource {
 public:
  virtual ~CopySource() = default;
  virtual std::int64_t size() const = 0;
  /// Copies `length` bytes from `offset` (within size()) to `out`. Failure: an Exception.
  virtual void read(std::int64_t offset, char* out, std::size_t length) const = 0;
};

/// A CopySource over bytes in memory (which must outlive it).
class BytesSource : public CopySource {
 public:
  explicit BytesSource(const std::string& bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void read(std::int64_t offset, char* out, std::size_t length) const override {
    std::memcpy(out, bytes_.data() + offset, length);
  }

 private:
  const std::string& bytes_;
};

class Store {
 public:
  virtual ~Store() = default;

  /// The new account's id, or nullopt when the user name is taken. Ids are never reused.
  virtual std::optional<std::int64_t> create_account(const std::string& username,
                                                     const std::string& password_hash,
                                                     std::int64_t now) = 0;
  virtual std::optional<Account> find_account(const std::string& username) = 0;
  /// Replaces the password hash and ends every session of the account; false: no such account.
  virtual bool set_password(const std::string& username, const std::string& password_hash) = 0;
  /// Removes the account with its sessions, tokens and copy; false: no such account.
  virtual bool delete_account(const std::string& username) = 0;

  /// Adds a session; the account keeps at most `keep` sessions (the least recently used go).
  virtual void create_session(const SessionRecord& session, int keep) = 0;
  virtual std::optional<SessionRecord> find_session(const std::string& id_hash) = 0;
  virtual void touch_session(const std::string& id_hash, std::int64_t now) = 0;
  /// Removes the session with every token of it (the account's other sessions stay); false: no
  /// such session.
  virtual bool delete_session(const std::string& id_hash) = 0;
  virtual void create_token(const std::string& token_hash, const std::string& session_hash,
                            std::int64_t expires) = 0;
  virtual std::optional<TokenRecord> find_token(const std::string& token_hash) = 0;
  /// Drops expired tokens and sessions unused since `idle_before`.
  virtual void purge_expired(std::int64_t now, std::int64_t idle_before) = 0;

  virtual CopyInfo copy_info(std::int64_t account_id) = 0;
  /// Up to `length` bytes of the copy from `offset`, or nullopt when the copy's version is no
  /// longer `version` (it was replaced meanwhile).
  virtual std::optional<std::string> read_copy(std::int64_t account_id, std::uint32_t version,
                                               std::int64_t offset, std::int64_t length) = 0;
  /// Stores `data` as the copy if its version is still `expected_version`: version + 1, modified
  /// = the larger of now and the previous modified. nullopt when the version had moved on.
  virtual std::optional<CopyInfo> replace_copy(std::int64_t account_id,
                                               std::uint32_t expected_version,
                                               const CopySource& data, std::int64_t now) = 0;
  /// The same for bytes in memory.
  std::optional<CopyInfo> replace_copy(std::int64_t account_id, std::uint32_t expected_version,
                                       const std::string& data, std::int64_t now);

  virtual Counters counters(std::int64_t account_id) = 0;
  /// Gives out the claimed ids, all or nothing: each counter whose count is not 0 moves from its
  /// start to start + count, but only if every such start is still the counter. nullopt (and
  /// nothing changes) when one is not: another sync gave out those ids meanwhile. Otherwise the
  /// new counters. The caller keeps start + count within kIdLimit.
  virtual std::optional<Counters> claim_ids(std::int64_t account_id, const IdClaim& claim) = 0;
};

inline std::optional<CopyInfo> Store::replace_copy(std::int64_t account_id,
                                                   std::uint32_t expected_version,
                                                   const std::string& data, std::int64_t now) {
  return replace_copy(account_id, expected_version, BytesSource(data), now);
}

}  // namespace tovr::server
