#pragma once
// CChangePasswordDlg: sets the master password of a new wallet (create mode, the first run) or
// changes it (change mode), with a verification field, a hint, and questions before an empty or
// short password. GUI thread.
#include "app/document.h"
#include "ui/wallet_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tovr::ui {

class CChangePasswordDlg : public CWalletDialog {
  Q_OBJECT

 public:
  enum class Mode { kCreate, kChange };

  /// doc must outlive the dialog. Create mode makes the wallet on OK; change mode changes the
  /// open wallet's master password.
  CChangePasswordDlg(app::CTovrinWalletDoc& doc, Mode mode, QWidget* parent = nullptr);

  /// The OK button's action ("Set Password"): checks, asks, creates or changes, stores the hint.
  void set_password();

 private:
  void clear_new_fields();
  void show_problem(QLabel* message, const QString& text, std::initializer_list<QLabel*> icons);
  void clear_problems();

  app::CTovrinWalletDoc& doc_;
  Mode mode_;
  QLineEdit* current_;
  QLineEdit* new_password_;
  QLineEdit* verification_;
  QLineEdit* hint_;
  QCheckBox* show_password_;
  QLabel* current_message_;
  QLabel* new_message_;
  QLabel* current_icon_;
  QLabel* new_icon_;
  QLabel* verification_icon_;
};

}  // namespace tovr::ui
