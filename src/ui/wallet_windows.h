#pragma once
// The application's wallet window stack and the lock and sync-close requests that travel down it
// (app/window_stack.h has the rules). The main window sits at the bottom; every CWalletDialog and
// wallet message box pushes itself while it is shown. GUI thread only.
#include <QWidget>

#include "app/settings.h"
#include "app/window_stack.h"

namespace tovr::ui {

class WalletWindows {
 public:
  /// The one instance of the process.
  static WalletWindows& instance();

  /// The settings whose lock-request flag the requests use; set by the application (null before).
  void set_settings(app::Settings* settings) { settings_ = settings; }
  app::Settings* settings() const { return settings_; }
  /// The main window: at the bottom of the stack, and sent command 1003 when a lock reaches it.
  void set_main_window(QWidget* main_window);
  QWidget* main_window() const { return main_window_; }

  void push(QWidget* window) { stack_.push(window); }
  /// window leaves; a lock or sync close on its way passes on to the new top.
  void leave(QWidget* window);
  /// The top of the stack (the owner of message boxes), or null.
  QWidget* top() const;
  std::size_t depth() const { return stack_.size(); }

  /// Sets the lock-request flag and posts 2047 to the top (the main window locks on it; a dialog
  /// ends itself and the request passes on).
  void request_lock();
  /// A sync replaced the wallet's content: when a dialog is on top, it is asked to close (2048)
  /// and so is each dialog below it as they leave.
  void request_sync_close();
  bool sync_close_requested() const { return sync_close_requested_; }
  void clear_sync_close() { sync_close_requested_ = false; }

 private:
  app::WindowStack<QWidget*> stack_;
  app::Settings* settings_ = nullptr;
  QWidget* main_window_ = nullptr;
  bool sync_close_requested_ = false;
};

}  // namespace tovr::ui
