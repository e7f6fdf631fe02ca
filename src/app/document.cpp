/*
 * Runs the document's life cycle. take_write_lock guards every path that opens or erases the
 * wallet. open_wallet builds the session, the database and the record set in that order, and
 * close_wallet tears them down, releasing the lock last. Filters and selection are stored here and
 * reach the record set only through requery, which does nothing while closed and tells the
 * listener afterwards. The setters skip unchanged values, so repeated calls cause no extra queries
 * or notices.
 */
#include "app/document.h"

#include <utility>

#include "core/file.h"
#include "core/text.h"
#include "core/trace.h"
#include "wallet/db_file.h"

namespace tovr::app {

CTovrinWalletDoc::CTovrinWalletDoc(Settings& settings, SessionFactory make_session)
    : settings_(settings), make_session_(std::move(make_session)) {}

CTovrinWalletDoc::~CTovrinWalletDoc() {
  try {
    // Saving may throw and leave the wallet open; the close_wallet below then closes it without
    // saving.
    lock_close(true);
  } catch (const Exception& e) {
    trace("document: saving the wallet at the end failed: %s\n", e.full_text_utf8().c_str());
  }
  close_wallet(false);
}

// ---- Lock screen and first run

void CTovrinWalletDoc::take_write_lock() {
  // A lock already held means nothing to do, so every entry point may call this freely.
  if (!write_lock_) write_lock_.emplace(settings_.data_folder());
}

UnlockResult CTovrinWalletDoc::unlock(std::u16string_view password) {
  try {
    take_write_lock();
  } catch (const Exception& e) {
    // A lock failure becomes the result rather than an exception, and the unlock flow never runs,
    // so no failed attempt is counted.
    UnlockResult result;
    result.error.assign(e);
    result.message = result.error.full_text();
    return result;
  }
  // The tool may have changed the settings or counted failures while the wallet was locked. What
  // this process changed is written first (only what differs from the file), then all is read.
  try {
    settings_.save();
  } catch (const file::FileError& e) {
    trace("document: saving the settings before an unlock failed: %s\n",
          e.full_text_utf8().c_str());
  }
  settings_.load();
  UnlockResult result = unlock_wallet(settings_, *this, password);
  // Releasing the lock on failure lets the tool take the wallet while the lock screen waits.
  if (!result.unlocked) write_lock_.reset();
  return result;
}

void CTovrinWalletDoc::create_wallet(std::u16string_view password) {
  try {
    take_write_lock();
    open_wallet(password);
  } catch (...) {
    // Releases the lock and any half-built session or database, whichever step failed.
    close_wallet(false);
    throw;
  }
  // Reached only when the new wallet opened without error.
  settings_.count_successful_unlock();
}

void CTovrinWalletDoc::erase_all_data() {
  // Never under another process's feet: the tool may be writing the file.
  take_write_lock();
  app::erase_all_data(settings_, *this);
}

// ---- The wallet

void CTovrinWalletDoc::open_wallet(std::u16string_view password) {
  take_write_lock();
  // The session is started before the database exists; the database is built with it and attached
  // to it afterwards.
  session_ = make_session_(settings_);
  session_->start();
  session_->set_sync_hint(settings_.start_up_hint);
  database_ = wallet::make_ref<wallet::WalletDB>(session_.get());
  if (auto* monitor = dynamic_cast<wallet::WalletDBMonitor*>(session_.get()))
    database_->set_monitor(monitor);
  session_->attach_database(database_);
  if (!wallet_file_exists()) {
    database_->create(settings_.data_folder().wallet_file(), password);
    // The flag works once: the first creation after sign-up clears it, so later creations sign
    // off.
    if (settings_.account_just_created)
      settings_.account_just_created = false;
    else
      session_->sign_off(false);
  } else {
    database_->open(settings_.data_folder().wallet_file(), password);
  }
  record_set_ = database_->create_record_set();
  // open_ must be set before requery, which does nothing while the wallet is closed.
  open_ = true;
  search_text_.clear();
  tag_filter_.clear();
  type_filter_ = 0;
  selected_record_ = -1;
  requery();
}

void CTovrinWalletDoc::close_wallet(bool delete_files) {
  open_ = false;
  record_set_.reset();
  // Every step checks for null, so this also runs safely after a partial open and on an already
  // closed document.
  if (session_) {
    try {
      session_->stop();
    } catch (const Exception& e) {
      trace("document: closing the session failed: %s\n", e.full_text_utf8().c_str());
    }
    session_->attach_database(nullptr);
  }
  if (database_) database_->set_monitor(nullptr);
  session_.reset();
  database_.reset();
  // Files are deleted while the lock is still held, so no other process opens them halfway
  // through.
  if (delete_files) delete_wallet_files(settings_.data_folder());
  write_lock_.reset();
}

void CTovrinWalletDoc::sign_off_for_erase() {
  if (session_)
    session_->sign_off(false);
  else
    end_stored_service_session(settings_);
}

void CTovrinWalletDoc::lock_close(bool save) {
  if (!open_) return;
  if (save) database_->save();
  close_wallet(false);
}

bool CTovrinWalletDoc::wallet_file_exists() const {
  return wallet::database_file_present(settings_.data_folder().wallet_file());
}

bool CTovrinWalletDoc::change_master_password(std::u16string_view old_password,
                                              std::u16string_view new_password) {
  if (!open_) throw InternalError(u"change_master_password: the wallet is not open");
  return database_->change_password(old_password, new_password, true);
}

// ---- Query and selection

void CTovrinWalletDoc::set_search_text(std::u16string text) {
  if (text == search_text_) return;
  search_text_ = std::move(text);
  requery();
}

void CTovrinWalletDoc::set_tag_filter(std::u16string tags, bool requery_now) {
  if (tags == tag_filter_) return;
  tag_filter_ = std::move(tags);
  if (requery_now) requery();
}

void CTovrinWalletDoc::set_type_filter(std::int32_t type_id, bool requery_now) {
  if (type_id == type_filter_) return;
  type_filter_ = type_id;
  if (requery_now) requery();
}

void CTovrinWalletDoc::set_selected_record(std::int32_t record_id) {
  if (record_id == selected_record_) return;
  // Only the listener hears of the change; the record set is not queried again.
  selected_record_ = record_id;
  if (listener_) listener_->on_selection_changed();
}

void CTovrinWalletDoc::requery() {
  if (!open_) return;
  record_set_->set_filter(type_filter_, search_text_, tag_filter_);
  if (listener_) listener_->on_record_set_requeried();
}

std::u16string CTovrinWalletDoc::count_text() const {
  if (!open_) return {};
  // For example, 3 found of 10 gives "3 of 10 records found". 10 of 10 with a search text gives
  // "10 of 10 records found". 10 of 10 under only a type filter that matches every record gives
  // "Total Records: 10".
  const auto total = static_cast<std::uint32_t>(database_->record_count());
  const auto found = static_cast<std::uint32_t>(record_set_->record_count());
  if (found != total || !search_text_.empty() || !tag_filter_.empty())
    return to_decimal(found) + u" of " + to_decimal(total) + u" records found";
  return u"Total Records: " + to_decimal(found);
}

}  // namespace tovr::app
