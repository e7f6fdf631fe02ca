// The windows offscreen: the lock screen's unlock table, the first run, a lock closing dialogs
// and message boxes, and the clipboard service.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/counter_file.h"
#include "app/document.h"
#include "app/settings.h"
#include "app/settings_session.h"
#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "core/file.h"
#include "core/text.h"
#include "support/fake_clock.h"
#include "support/named_widget.h"
#include "support/temp_dir.h"
#include "ui/change_password_dlg.h"
#include "ui/clipboard_service.h"
#include "ui/lock_screen_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/wallet_dialog.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {
namespace {

using test::named;

// Runs action on the next modal window to appear (a dialog's exec() blocks the test meanwhile).
void on_next_modal(std::function<void(QWidget*)> action) {
  // The timer is heap-allocated and polls every 10 ms until a modal widget appears. It is stopped
  // and deleted before action runs, so a dialog opened inside action cannot trigger it again.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

// A dialog whose content a lock may keep.
class KeepingDialog : public CWalletDialog {
 public:
  // The lock code ends a dialog that answers true here with Accepted rather than Rejected, as
  // aLockEndsDialogsAndMessageBoxes checks.
  bool can_keep_content() const override { return true; }
};

class WindowsTest : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so that init and cleanup can rebuild a fresh folder, settings and document for
  // each test.
  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<app::Settings> settings_;
  std::unique_ptr<app::CTovrinWalletDoc> doc_;

  // Leaves a wallet file on disk and the document locked, which is the state the lock screen
  // starts from.
  void make_wallet(std::u16string_view password) {
    doc_->create_wallet(password);
    doc_->lock_close(true);
  }
  // Return in the password field submits the attempt, as a user would.
  void type_and_unlock(CLockScreenView& view, const QString& password) {
    QLineEdit* edit = named<QLineEdit>(&view, QStringLiteral("Master password"));
    QTest::keyClicks(edit, password);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  QString message_of(CLockScreenView& view) {
    return named<QLabel>(&view, QStringLiteral("Message"))->text();
  }
  bool shown(CLockScreenView& view, const QString& name) {
    return !named<QPushButton>(&view, name)->isHidden();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    settings_ =
        std::make_unique<app::Settings>(app::DataFolder{from_system_utf8(dir_->path()), true});
    settings_->reset();
    settings_->load();
    // The window registry is global, so it is pointed at this test's settings. cleanup clears it
    // before the settings are freed.
    WalletWindows::instance().set_settings(settings_.get());
    doc_ = std::make_unique<app::CTovrinWalletDoc>(
        *settings_, [](app::Settings& s) { return std::make_unique<app::SettingsSession>(s); });
  }
  // The document is destroyed first, then the registry is cleared, and only then are the settings
  // released.
  void cleanup() {
    doc_.reset();
    WalletWindows::instance().set_settings(nullptr);
    settings_.reset();
    dir_.reset();
  }

  // -1 turns self-destruct off; 5 erases the wallet at the fifth failure.
  void unlockTable_data() {
    QTest::addColumn<int>("self_destruct");
    QTest::newRow("self-destruct off") << -1;
    QTest::newRow("after 5 attempts") << 5;
  }
  void unlockTable() {
    QFETCH(int, self_destruct);
    settings_->password_hint = u"the usual one";
    settings_->set_self_destruct_option(self_destruct);
    settings_->save();
    make_wallet(u"right password");
    CLockScreenView view(*doc_);
    QVERIFY(view.shows_password_panel());
    QVERIFY(!shown(view, QStringLiteral("Hint")));

    type_and_unlock(view, QStringLiteral("wrong"));
    QCOMPARE(view.failure_count(), 1);
    // With a limit of 5, one failure leaves 5 - 1 = 4 attempts, which the message shows.
    const QString first = self_destruct == 5
                              ? QStringLiteral("Incorrect Master Password (4 attempts left)")
                              : QStringLiteral("Incorrect Master Password");
    QCOMPARE(message_of(view), first);
    QVERIFY(shown(view, QStringLiteral("Hint")));
    // A failed attempt empties the field for the next one.
    QVERIFY(named<QLineEdit>(&view, QStringLiteral("Master password"))->text().isEmpty());
    view.show_hint();
    QCOMPARE(message_of(view), QStringLiteral("Hint: the usual one"));

    // Failures 2 to 4 bring the count to 4. Erase All Data stays hidden until the fifth.
    for (int i = 2; i <= 4; ++i) type_and_unlock(view, QStringLiteral("wrong"));
    QVERIFY(!shown(view, QStringLiteral("Erase All Data")));
    if (self_destruct == 5) {
      QCOMPARE(message_of(view), QStringLiteral("Incorrect Master Password (1 attempts left)"));
      QSignalSpy erased(&view, &CLockScreenView::erased_after_failures);
      QString warning;
      // The fifth failure opens a modal warning and blocks. The poller accepts it so that
      // type_and_unlock can return.
      on_next_modal([&warning](QWidget* box) {
        warning = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->accept();
      });
      type_and_unlock(view, QStringLiteral("wrong"));
      QCOMPARE(erased.count(), 1);
      QVERIFY(warning.startsWith(QStringLiteral("You have failed too many times.")));
      // The file is erased and the password panel goes away, so nothing is left to unlock.
      QVERIFY(!doc_->wallet_file_exists());
      QVERIFY(!view.shows_password_panel());
      return;
    }
    // Without a limit, the fifth failure only reveals Erase All Data and Exit. The file stays, and
    // the right password still unlocks afterwards.
    type_and_unlock(view, QStringLiteral("wrong"));
    QCOMPARE(view.failure_count(), 5);
    QVERIFY(shown(view, QStringLiteral("Erase All Data")));
    QVERIFY(shown(view, QStringLiteral("Exit")));
    QVERIFY(doc_->wallet_file_exists());

    QSignalSpy unlocked(&view, &CLockScreenView::unlocked);
    type_and_unlock(view, QStringLiteral("right password"));
    QCOMPARE(unlocked.count(), 1);
    QVERIFY(doc_->is_open());
  }

  // The Erase All Data button is not the default button and ignores Return and Enter even when
  // focused; only a click emits erase_requested.
  void eraseIsNeverPressedByEnter() {
    make_wallet(u"pw");
    CLockScreenView view(*doc_);
    view.show();
    QSignalSpy erase(&view, &CLockScreenView::erase_requested);
    for (int i = 0; i < 5; ++i) type_and_unlock(view, QStringLiteral("wrong"));
    auto* button = named<QPushButton>(&view, QStringLiteral("Erase All Data"));
    QVERIFY(!button->isDefault());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    QCOMPARE(erase.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(erase.count(), 1);
  }

  // The dialog handler is armed before first_run, because first_run blocks in the welcome dialog
  // until the handler clicks Set Password.
  void firstRunCreatesTheWallet() {
    ClipboardService clipboard(*settings_);
    CMainFrame frame(*settings_, *doc_, clipboard);
    frame.show();
    on_next_modal([](QWidget* dialog) {
      QCOMPARE(dialog->windowTitle(),
               QStringLiteral("Welcome and thank you for choosing Tovrin Wallet!"));
      QTest::keyClicks(named<QLineEdit>(dialog, QStringLiteral("New password")),
                       QStringLiteral("long enough"));
      QTest::keyClicks(named<QLineEdit>(dialog, QStringLiteral("Verify password")),
                       QStringLiteral("long enough"));
      QTest::keyClicks(named<QLineEdit>(dialog, QStringLiteral("Password hint")),
                       QStringLiteral("enough"));
      QTest::mouseClick(named<QPushButton>(dialog, QStringLiteral("Set Password")), Qt::LeftButton);
    });
    frame.first_run();
    QVERIFY(doc_->is_open());
    QVERIFY(!frame.is_locked());
    QCOMPARE(frame.windowTitle(), QStringLiteral("Tovrin Wallet"));
    // The hint typed in the dialog is stored in the settings.
    QVERIFY(settings_->password_hint == u"enough");
    QVERIFY(doc_->wallet_file_exists());
  }

  void createModeChecksAndAsksBeforeAShortPassword() {
    CChangePasswordDlg dialog(*doc_, CChangePasswordDlg::Mode::kCreate);
    auto* password = named<QLineEdit>(&dialog, QStringLiteral("New password"));
    auto* verify = named<QLineEdit>(&dialog, QStringLiteral("Verify password"));
    auto* message = named<QLabel>(&dialog, QStringLiteral("New password message"));
    // Create mode hides the current-password field because there is no wallet yet.
    QVERIFY(named<QLineEdit>(&dialog, QStringLiteral("Current password"))->isHidden());

    password->setText(QStringLiteral("one thing"));
    verify->setText(QStringLiteral("another"));
    // Mismatched entries empty both fields and create nothing.
    dialog.set_password();
    QCOMPARE(message->text(), QStringLiteral("Passwords do not match"));
    QVERIFY(password->text().isEmpty() && verify->text().isEmpty());
    QVERIFY(!doc_->wallet_file_exists());

    // Seven characters ask first; Cancel keeps the dialog open with the fields emptied.
    password->setText(QStringLiteral("seven77"));
    verify->setText(QStringLiteral("seven77"));
    QString question;
    // Rejecting the question cancels creation but keeps the dialog open.
    on_next_modal([&question](QWidget* box) {
      question = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->reject();
    });
    dialog.set_password();
    QVERIFY(question.startsWith(QStringLiteral("Your Master Password is too short.")));
    QVERIFY(password->text().isEmpty());
    QVERIFY(!doc_->wallet_file_exists());

    // Eight characters are created without a question.
    password->setText(QStringLiteral("eight888"));
    verify->setText(QStringLiteral("eight888"));
    dialog.set_password();
    // Eight characters pass without a question, and the dialog ends Accepted with the wallet open.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(doc_->is_open());
  }

  void aLockEndsDialogsAndMessageBoxes() {
    make_wallet(u"pw");
    ClipboardService clipboard(*settings_);
    CMainFrame frame(*settings_, *doc_, clipboard);
    frame.show();
    QVERIFY(doc_->unlock(u"pw").unlocked);
    frame.restore();
    QVERIFY(!frame.is_locked());

    // A dialog that can keep its content is ended with OK, the others with Cancel.
    KeepingDialog keeping;
    // A zero-delay single shot fires only once exec has started its loop, so the lock arrives
    // while the dialog is modal.
    QTimer::singleShot(0, [] { WalletWindows::instance().request_lock(); });
    QCOMPARE(keeping.exec(), int(QDialog::Accepted));
    QTRY_VERIFY(frame.is_locked());
    QVERIFY(!doc_->is_open());
    // lock_requested is cleared once the lock has been carried out.
    QVERIFY(!settings_->lock_requested);

    QVERIFY(doc_->unlock(u"pw").unlocked);
    frame.restore();
    CWalletDialog plain;
    KeepingDialog above;
    bool above_result_known = false;
    int above_result = -1;
    // The handler runs inside plain's loop and nests above.exec() there. The lock then ends above
    // with Accepted before plain returns Rejected.
    on_next_modal([&](QWidget*) {
      // A second dialog on top of the first: the lock travels down through both.
      QTimer::singleShot(0, [] { WalletWindows::instance().request_lock(); });
      above_result = above.exec();
      above_result_known = true;
    });
    QCOMPARE(plain.exec(), int(QDialog::Rejected));
    QVERIFY(above_result_known);
    QCOMPARE(above_result, int(QDialog::Accepted));
    QTRY_VERIFY(frame.is_locked());
    // The registry is expected to be back at depth 1 once both dialogs have ended.
    QCOMPARE(WalletWindows::instance().depth(), size_t{1});

    // The application's message boxes end too.
    QVERIFY(doc_->unlock(u"pw").unlocked);
    frame.restore();
    // The lock is requested while the message box is modal, from inside its loop.
    on_next_modal([](QWidget*) { WalletWindows::instance().request_lock(); });
    // A box ended by the lock returns NoButton, since no button was pressed.
    QCOMPARE(wallet_message_box(QStringLiteral("Something to say")), int(QMessageBox::NoButton));
    QTRY_VERIFY(frame.is_locked());
  }

  void clipboardServiceMarksAndClearsOnlyItsOwn() {
    // The fake clock controls the time the service sees, so the countdown ends without waiting 20
    // real seconds.
    test::FakeClock clock;
    QClipboard* system = QGuiApplication::clipboard();
    ClipboardService clipboard(*settings_);
    clipboard.copy(QStringLiteral("s3cret"), QStringLiteral("Password"));
    QCOMPARE(system->text(), QStringLiteral("s3cret"));
    // Copies marked as a password carry an extra format under kPasswordManagerHint with the bytes
    // "secret".
    QCOMPARE(system->mimeData()->data(QString::fromLatin1(kPasswordManagerHint)),
             QByteArray("secret"));
    QVERIFY(clipboard.countdown());
    clock.advance_ms(20'000);
    // tick() clears the clipboard once the fake clock has advanced 20 000 ms, and the countdown
    // stops.
    clipboard.tick();
    QCOMPARE(system->text(), QString());
    QVERIFY(!clipboard.countdown());

    clipboard.copy(QStringLiteral("again"), QStringLiteral("Password"));
    // Once other text replaces the copy, clear_if_ours leaves it alone and returns false.
    system->setText(QStringLiteral("someone else's"));
    QVERIFY(!clipboard.clear_if_ours());
    QCOMPARE(system->text(), QStringLiteral("someone else's"));

    // With false as the third argument the hint format is left out, yet the copy is still the
    // service's own to clear.
    clipboard.copy(QStringLiteral("plain"), QStringLiteral("Name"), false);
    QVERIFY(!system->mimeData()->hasFormat(QString::fromLatin1(kPasswordManagerHint)));
    QVERIFY(clipboard.clear_if_ours());
    QCOMPARE(system->text(), QString());
  }
};

}  // namespace
}  // namespace tovr::ui

// The widgets need a full QApplication, not the GUI-less main of the other files.
QTEST_MAIN(tovr::ui::WindowsTest)
#include "windows_test.moc"
