#pragma once
// CWalletDialog: the base of every dialog of the application. While shown it is on the wallet
// window stack (ui/wallet_windows.h); a lock request ends it (accepted when its content can be
// kept, so that a lock saves it; otherwise rejected), a sync that replaced the wallet's content
// rejects it, and whatever request is on its way passes on to the window below when it ends.
// GUI thread only.
#include <QDialog>

namespace tovr::ui {

class CWalletDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CWalletDialog(QWidget* parent = nullptr);
  ~CWalletDialog() override;

  /// Whether a lock request may end the dialog with OK, keeping its content. Default: no.
  virtual bool can_keep_content() const { return false; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void leave_stack();
  bool on_stack_ = false;
};

}  // namespace tovr::ui
