/*
 * Builds the master-password form (current, new and verify fields, a hint and a show-password box)
 * and routes OK to set_password instead of accept, so the dialog stays open while there is a
 * problem. set_password checks that both entries match, asks before an empty or short password,
 * then creates the wallet or changes the password through the document. Only after that does it
 * store the hint and save the settings. Problems appear inline: one red message and its error
 * icons at a time, always reset by clear_problems first. Create mode hides the current-password
 * row.
 */
#include "ui/change_password_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/artwork.h"
#include "ui/message_box.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

namespace {

// The length is counted in QString units, so "abc" (3) is short and asks first, while 8 or more
// passes without a question.
constexpr int kRecommendedLength = 8;
const QColor kErrorText(0xc6, 0x28, 0x28);

QString explanation_html() {
  return QObject::tr(
      "<p>Your <b>Master Password</b> is the one password you need to remember: it unlocks "
      "everything Tovrin Wallet keeps for you, and it is the key your data is encrypted "
      "with.</p>"
      "<p>Choose a long password or a phrase of several words that nobody could guess. "
      "It is never stored anywhere and cannot be recovered: if you forget it, your data cannot "
      "be opened again. The hint you write below is shown on the lock screen after a wrong "
      "password, so it must not give the password away.</p>");
}

// Fields start hidden as dots; the show-password box switches all three at once.
QLineEdit* password_edit(const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setAccessibleName(name);
  return edit;
}

// Starts hidden and empty; show_problem fills and shows it. The red comes from the palette's
// WindowText colour.
QLabel* error_label(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setAccessibleName(name);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kErrorText);
  label->setPalette(palette);
  label->hide();
  return label;
}

// The icon is one text line high; if the picture is missing its pixmap is null, and show_problem
// then never shows it.
QLabel* error_icon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  const int size = parent->fontMetrics().height();
  icon->setPixmap(artwork_pixmap(kErrorIcon, QSize(size, size), parent->devicePixelRatioF()));
  icon->setFixedSize(size, size);
  icon->setAccessibleName(QStringLiteral("Error"));
  icon->hide();
  return icon;
}

// A field with its error icon beside it.
QWidget* with_icon(QLineEdit* edit, QLabel* icon, QWidget* parent) {
  // Zero margins keep the field aligned with rows that have no icon.
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit, 1);
  row->addWidget(icon);
  return box;
}

}  // namespace

CChangePasswordDlg::CChangePasswordDlg(app::CTovrinWalletDoc& doc, Mode mode, QWidget* parent)
    : CWalletDialog(parent), doc_(doc), mode_(mode) {
  setWindowTitle(mode == Mode::kCreate ? tr("Welcome and thank you for choosing Tovrin Wallet!")
                                       : tr("Change Master Password"));
  setAccessibleName(QStringLiteral("Master password dialog"));

  auto* explanation = new QLabel(explanation_html(), this);
  explanation->setWordWrap(true);
  explanation->setTextFormat(Qt::RichText);
  explanation->setAccessibleName(QStringLiteral("About the master password"));

  current_ = password_edit(QStringLiteral("Current password"), this);
  new_password_ = password_edit(QStringLiteral("New password"), this);
  verification_ = password_edit(QStringLiteral("Verify password"), this);
  // The hint starts from the saved settings, so a password change keeps the old hint unless it is
  // edited.
  hint_ = new QLineEdit(app::to_qstring(doc.settings().password_hint), this);
  hint_->setAccessibleName(QStringLiteral("Password hint"));
  show_password_ = new QCheckBox(tr("Show &Password"), this);
  show_password_->setAccessibleName(QStringLiteral("Show password"));
  current_message_ = error_label(this, QStringLiteral("Current password message"));
  new_message_ = error_label(this, QStringLiteral("New password message"));
  current_icon_ = error_icon(this);
  new_icon_ = error_icon(this);
  verification_icon_ = error_icon(this);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  auto* current_label = new QLabel(tr("C&urrent password:"), this);
  current_label->setBuddy(current_);
  form->addRow(current_label, with_icon(current_, current_icon_, this));
  // Message rows have an empty label, so each message sits right under its field.
  form->addRow(QString(), current_message_);
  auto* new_label =
      new QLabel(mode == Mode::kCreate ? tr("Pass&word:") : tr("&New password:"), this);
  new_label->setBuddy(new_password_);
  form->addRow(new_label, with_icon(new_password_, new_icon_, this));
  form->addRow(QString(), new_message_);
  auto* verify_label = new QLabel(tr("&Verify password:"), this);
  verify_label->setBuddy(verification_);
  form->addRow(verify_label, with_icon(verification_, verification_icon_, this));
  auto* hint_label = new QLabel(tr("Password &hint:"), this);
  hint_label->setBuddy(hint_);
  form->addRow(hint_label, hint_);
  form->addRow(QString(), show_password_);
  // Only the label, field and icon are hidden; the message row stays, and nothing in create mode
  // fills it.
  if (mode == Mode::kCreate) {
    current_label->hide();
    current_->hide();
    current_icon_->hide();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(tr("&Set Password"));
  ok->setAccessibleName(QStringLiteral("Set Password"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
  // Only set_password calls accept, so OK never closes the dialog while a check fails.
  connect(buttons, &QDialogButtonBox::accepted, this, &CChangePasswordDlg::set_password);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The hint field is not included; it is always shown in clear text.
  connect(show_password_, &QCheckBox::toggled, this, [this](bool shown) {
    const auto echo = shown ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* edit : {current_, new_password_, verification_}) edit->setEchoMode(echo);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Width is about 70 average characters of the dialog's font.
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);

  (mode == Mode::kCreate ? new_password_ : current_)->setFocus();
}

void CChangePasswordDlg::clear_new_fields() {
  new_password_->clear();
  verification_->clear();
}

// Hides every message and icon, whichever problem showed them, and empties both message texts.
void CChangePasswordDlg::clear_problems() {
  for (QLabel* label :
       {current_message_, new_message_, current_icon_, new_icon_, verification_icon_})
    label->hide();
  current_message_->clear();
  new_message_->clear();
}

void CChangePasswordDlg::show_problem(QLabel* message, const QString& text,
                                      std::initializer_list<QLabel*> icons) {
  // Clearing first keeps only one problem visible at a time.
  clear_problems();
  message->setText(text);
  message->show();
  // An icon whose picture failed to load stays hidden.
  for (QLabel* icon : icons)
    if (!icon->pixmap().isNull()) icon->show();
}

void CChangePasswordDlg::set_password() {
  const QString password = new_password_->text();
  // On a mismatch both new fields are emptied so that both must be typed again; the current
  // password is kept.
  if (password != verification_->text()) {
    show_problem(new_message_, tr("Passwords do not match"), {new_icon_, verification_icon_});
    clear_new_fields();
    new_password_->setFocus();
    return;
  }
  QString question;
  // The empty case is tested first, so "" asks about an empty password, never about a short one.
  if (password.isEmpty())
    question =
        tr("An empty Master Password is dangerous because anyone can access your data.\n"
           "Do you really want to set an empty Master Password?");
  else if (password.size() < kRecommendedLength)
    question =
        tr("Your Master Password is too short.\n"
           "8 or more characters are recommended for better security.\n"
           "Do you really want to save this Master Password?");
  // Any answer other than OK, such as Cancel or closing the box, returns to the form with the new
  // fields empty and nothing changed.
  if (!question.isEmpty() &&
      wallet_message_box(question, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::Cancel) != QMessageBox::Ok) {
    clear_problems();
    clear_new_fields();
    new_password_->setFocus();
    return;
  }

  const std::u16string new_password = app::to_u16(password);
  if (mode_ == Mode::kCreate) {
    try {
      // A failure shows the error text and leaves the dialog open; the hint is not stored.
      doc_.create_wallet(new_password);
    } catch (const Exception& e) {
      wallet_message_box(app::to_qstring(e.full_text()), QMessageBox::Critical);
      return;
    }
  } else {
    bool changed = false;
    try {
      // False means the current password was wrong; other failures come as exceptions and are
      // shown as errors.
      changed = doc_.change_master_password(app::to_u16(current_->text()), new_password);
    } catch (const Exception& e) {
      wallet_message_box(app::to_qstring(e.full_text()), QMessageBox::Critical);
      return;
    }
    // Wrong current password: the message goes under that field, and its text is selected so
    // typing replaces it.
    if (!changed) {
      show_problem(current_message_, tr("Incorrect password"), {current_icon_});
      clear_new_fields();
      current_->setFocus();
      current_->selectAll();
      return;
    }
    // After a successful change, if automatic sync is on and an account is signed in, a
    // sync-with-server command is posted to the main window, when one exists.
    app::SettingsSession* session = doc_.session();
    if (doc_.settings().auto_sync && session && session->signed_in())
      if (QWidget* main = WalletWindows::instance().main_window())
        app::post_command(main, app::command::kSyncWithServer);
  }
  // The hint is stored only after the password was set. A failed save only warns: the password is
  // already changed, so the dialog still closes.
  doc_.settings().password_hint = app::to_u16(hint_->text());
  try {
    doc_.settings().save();
  } catch (const Exception& e) {
    wallet_message_box(app::to_qstring(e.full_text()), QMessageBox::Warning);
  }
  accept();
}

}  // namespace tovr::ui
