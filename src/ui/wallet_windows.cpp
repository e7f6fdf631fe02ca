/*
 * Keeps the process-wide window stack and routes lock and sync-close requests. A request is posted
 * to the top window, and each time a window leaves, the stack decides whether the request passes
 * on to the new top. A request that reaches the main window becomes a lock command or ends the
 * sync close.
 */
#include "ui/wallet_windows.h"

#include "app/wallet_event.h"
#include "app/window_ids.h"

namespace tovr::ui {

WalletWindows& WalletWindows::instance() {
  static WalletWindows windows;
  return windows;
}

void WalletWindows::set_main_window(QWidget* main_window) {
  // Replacing the main window removes the old one before the new one is pushed.
  if (main_window_) stack_.remove(main_window_);
  main_window_ = main_window;
  if (main_window) push(main_window);
}

QWidget* WalletWindows::top() const { return stack_.top().value_or(nullptr); }

void WalletWindows::leave(QWidget* window) {
  // The lock flag lives in the settings, so while no settings are set, no lock passes on.
  const bool lock = settings_ && settings_->lock_requested;
  const auto result = stack_.leave(window, lock, sync_close_requested_);
  if (!result.target) {
    // With at most the main window left, a sync close has nowhere further to go and is dropped.
    if (stack_.size() <= 1) sync_close_requested_ = false;
    return;
  }
  QWidget* target = *result.target;
  if (result.pass_on == app::PassOn::kLock) {
    if (target == main_window_)
      app::post_command(target, app::command::kLock);
    else
      app::post_message(target, app::message::kLockRequest);
  } else if (result.pass_on == app::PassOn::kSyncClose) {
    // The main window has no dialogs to close, so a sync close ends when it reaches it.
    if (target == main_window_)
      sync_close_requested_ = false;
    else
      app::post_message(target, app::message::kCloseDialogs);
  }
}

void WalletWindows::request_lock() {
  if (settings_) settings_->lock_requested = true;
  if (QWidget* target = top()) app::post_message(target, app::message::kLockRequest);
}

void WalletWindows::request_sync_close() {
  QWidget* target = top();
  // With the main window on top there is no dialog to close, and the flag is left as it was.
  if (!target || target == main_window_) return;
  sync_close_requested_ = true;
  app::post_message(target, app::message::kCloseDialogs);
}

}  // namespace tovr::ui
