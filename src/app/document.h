#pragma once
// The document: the open wallet, its session, the record set of the current query with its
// filters, and the selected record. It ties the lock screen's password to the wallet on disk and
// tells the windows what changed through a listener; it has no window of its own.
//
// The wallet's single-writer lock (app/wallet_lock.h) is taken before every unlock attempt and
// held exactly while the wallet is open, so that tovrin-cli can work on the file while the
// application is locked, and another process holding it is reported without counting as a failed
// attempt. Each unlock reads the settings and the counter file again, since the tool may have
// changed them meanwhile.
//
// Same thread as the settings and the windows; nothing is locked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "app/settings_session.h"
#include "app/unlock.h"
#include "app/wallet_lock.h"
#include "wallet/record_set.h"
#include "wallet/ref_obj.h"
#include "wallet/wallet_db.h"

namespace tovr::app {

/// Told on the document's thread when the record set was queried again or the selected record
/// changed.
class DocumentListener {
 public:
  virtual ~DocumentListener() = default;
  virtual void on_record_set_requeried() {}
  virtual void on_selection_changed() {}
};

class CTovrinWalletDoc : public WalletHolder {
 public:
  /// Makes the session of a wallet being opened (the window layer's CWalletSession; tests may
  /// give a plain SettingsSession). When the session is also a WalletDBMonitor it becomes the
  /// database's change listener.
  using SessionFactory = std::function<std::unique_ptr<SettingsSession>(Settings&)>;

  /// settings must outlive the document.
  CTovrinWalletDoc(Settings& settings, SessionFactory make_session);
  /// Closes an open wallet (saving it; a failure is traced, nothing more can be done).
  ~CTovrinWalletDoc() override;
  CTovrinWalletDoc(const CTovrinWalletDoc&) = delete;
  CTovrinWalletDoc& operator=(const CTovrinWalletDoc&) = delete;

  /// Not owned; may be null.
  void set_listener(DocumentListener* listener) { listener_ = listener; }
  Settings& settings() { return settings_; }

  // ---- Lock screen and first run ------------------------------------------------------------

  /// Takes the write lock, reads the settings and the counter again, then runs the unlock flow
  /// (app/unlock.h) with password: success leaves the wallet open; a failure leaves it closed,
  /// the lock released, the failure counted toward self-destruct as the flow says. Another
  /// process holding the wallet: a result with WalletInUseError, nothing counted. FileError of
  /// writing the counter or erasing passes on.
  UnlockResult unlock(std::u16string_view password);
  /// First run: takes the write lock and makes a new wallet.db under password (open_wallet),
  /// signed off from any account unless sign-up just created one; the attempts left start from
  /// "SelfDestructOption". Errors pass on with the wallet closed and the lock released.
  void create_wallet(std::u16string_view password);
  /// Erases every local data without asking (app/unlock.h erase_all_data), signing off first
  /// when the wallet is open. Takes the write lock first (WalletInUseError, nothing erased).
  /// FileError passes on.
  void erase_all_data();

  // ---- The wallet ---------------------------------------------------------------------------

  /// Makes and starts the session, makes the database (the session's, watched by it), then
  /// creates wallet.db under password when there is none (then signs off without keeping data,
  /// unless sign-up just created the account) or opens it. Then the record set with no filters,
  /// no selected record, and a query. Errors pass on; the caller then calls close_wallet(false).
  /// Takes the write lock when it is not held (WalletInUseError).
  void open_wallet(std::u16string_view password) override;
  /// Drops the record set, stops the session (which saves a changed database and the account
  /// state; a failure is traced), releases the database, deletes wallet.db with its save copies
  /// when delete_files is set, and releases the write lock.
  void close_wallet(bool delete_files) override;
  /// The open session leaves its account without keeping data; without one, the service is asked
  /// to end the stored session (end_stored_service_session).
  void sign_off_for_erase() override;
  /// When open: with save, the database is saved first (a failure passes on and the wallet stays
  /// open, so nothing unsaved is lost); then close_wallet(false).
  void lock_close(bool save);
  /// True when there is a wallet to open: wallet.db, or a copy an interrupted save left beside it
  /// (opening restores it, wallet/db_file.h).
  bool wallet_file_exists() const;
  /// The database's change_password keeping the previous key (the service's copy is still under
  /// it). False when old_password is wrong. The wallet must be open.
  bool change_master_password(std::u16string_view old_password, std::u16string_view new_password);

  bool is_open() const { return open_; }
  bool holds_write_lock() const { return write_lock_.has_value(); }
  /// The session while open, else null.
  SettingsSession* session() const { return session_.get(); }
  /// The database while open, else null.
  wallet::WalletDB* database() const { return database_.get(); }
  wallet::RecordSet* record_set() const { return record_set_.get(); }

  // ---- Query and selection ------------------------------------------------------------------

  const std::u16string& search_text() const { return search_text_; }
  const std::u16string& tag_filter() const { return tag_filter_; }
  std::int32_t type_filter() const { return type_filter_; }
  std::int32_t selected_record() const { return selected_record_; }

  /// Each runs the query again when the value differs (with requery for the filters; the lists
  /// set a filter without a query when emptying the search box queries next).
  void set_search_text(std::u16string text);
  void set_tag_filter(std::u16string tags, bool requery = true);
  void set_type_filter(std::int32_t type_id, bool requery = true);
  /// -1 for none; the listener hears of a change.
  void set_selected_record(std::int32_t record_id);
  /// Applies the filters to the record set and tells the listener. Nothing while closed.
  void requery();

  /// The record count line of the status bar: empty while closed; "%d of %d records found" (found,
  /// total) when they differ or a search text or tag filter is set; else "Total Records: %d".
  std::u16string count_text() const;

 private:
  void take_write_lock();

  Settings& settings_;
  SessionFactory make_session_;
  DocumentListener* listener_ = nullptr;
  std::optional<WalletLock> write_lock_;
  std::unique_ptr<SettingsSession> session_;
  wallet::Ref<wallet::WalletDB> database_;
  wallet::Ref<wallet::RecordSet> record_set_;
  bool open_ = false;
  std::u16string search_text_;
  std::u16string tag_filter_;
  std::int32_t type_filter_ = 0;
  std::int32_t selected_record_ = -1;
};

}  // namespace tovr::app
