// The main window offscreen: commands under their enable rules (from menus, keys and the tray),
// the lists' filter and selection rules, duplicates and deletions through the lists, the layout
// kept across runs, closing and minimising to the tray against exiting, and the banner.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "main_window_fixture.h"
#include "session/session.h"
#include "support/named_widget.h"
#include "ui/ad_view.h"
#include "ui/command_table.h"
#include "ui/lock_screen_view.h"
#include "ui/main_commands.h"
#include "ui/main_panes.h"
#include "ui/quick_search_bar.h"
#include "ui/record_types_view.h"
#include "ui/record_view.h"
#include "ui/record_view_content.h"
#include "ui/records_view.h"
#include "ui/sys_tray.h"
#include "ui/tags_view.h"
#include "ui/wallet_status_bar.h"
#include "wallet/record_set.h"
#include "wallet/store_lines.h"
#include "wallet/wallet_db.h"

using namespace tovr;
using test::MainWindow;
namespace command = app::command;
namespace pane = app::pane;

namespace {

QStringList rows_of(const QAbstractItemView* view) {
  QStringList rows;
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) rows << model->index(row, 0).data().toString();
  return rows;
}

int row_named(const QAbstractItemView* view, const QString& name) {
  return static_cast<int>(rows_of(view).indexOf(name));
}

void click_row(QAbstractItemView* view, int row) {
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  MainWindow::settle();
}

QString selected_name(const ui::CWalletListView* view) {
  const std::optional<int> row = view->selected_row();
  return row ? view->model()->index(*row, 0).data().toString() : QString();
}

// Answers the next message box with button (and remembers its text); fails the test when none
// comes.
class MessageBoxAnswer {
 public:
  explicit MessageBoxAnswer(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      box->button(button)->click();
    });
  }
  QString text;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void commandsFollowTheirRules();
  void syncingDisablesLockFromEveryPath();
  void searchTypesAndTagsDriveTheRecordList();
  void clicksOnEmptySpaceKeepTheSelection();
  void duplicatesAreSelectedAndNamedInTurn();
  void deletingAsksAndSelectsTheNextRow();
  void layoutSurvivesARestartButNotALockedExit();
  void closeAndMinimizeGoToTheTrayOnlyWhenThereIsOne();
  void trayClickWaitsForADoubleClick();
  void bannerOpensOnlyFromThePicture();
  void popupsCloseWhenTheWindowMoves();
  void syncAlertPictureAndTheLockedNotice();
  void recordsListOrdersTheRestAfterItsFirstRows();
  void unlockFillsEachListAndTheRecordViewOnce();
};

void MainWindowTest::commandsFollowTheirRules() {
  MainWindow w;
  ui::CommandTable& commands = w.frame().commands();
  ui::CMainPanes& panes = w.frame().panes();
  QCOMPARE(selected_name(panes.types_view()), QStringLiteral("All Types"));
  QCOMPARE(selected_name(panes.records_view()), QStringLiteral("Amazon"));
  commands.update();
  // "All Types" is not a real type; a record is selected; the record dialogs are not there yet.
  QVERIFY(!commands.action(command::kDeleteType)->isEnabled());
  QVERIFY(!commands.action(command::kDuplicateType)->isEnabled());
  QVERIFY(commands.action(command::kDeleteRecord)->isEnabled());
  QVERIFY(!commands.action(command::kNewRecord)->isEnabled());
  QVERIFY(!commands.run(command::kDeleteType));

  // The Delete key on "All Types" and on the unassigned type asks nothing and deletes nothing.
  const std::size_t types = w.doc().database()->type_count();
  for (const QString& row : {QStringLiteral("All Types"), QStringLiteral("Unassigned")}) {
    click_row(panes.types_view(), row_named(panes.types_view(), row));
    QTest::keyClick(panes.types_view(), Qt::Key_Delete);
    QVERIFY(!QApplication::activeModalWidget());
  }
  QCOMPARE(w.doc().database()->type_count(), types);

  click_row(panes.types_view(), row_named(panes.types_view(), QStringLiteral("Notes")));
  commands.update();
  QVERIFY(commands.action(command::kDuplicateType)->isEnabled());
  // The menu bar carries the accelerators in its texts.
  QCOMPARE(commands.action(command::kNewRecord)->shortcut(),
           QKeySequence(QStringLiteral("Ctrl+R")));
  QVERIFY(commands.action(command::kNewRecord)->shortcuts().contains(QKeySequence("Ctrl+N")));
}

void MainWindowTest::syncingDisablesLockFromEveryPath() {
  MainWindow w;
  ui::CMainFrame& frame = w.frame();
  QVERIFY(QTest::qWaitForWindowActive(&frame));
  QSignalSpy balloons(&frame.tray(), &ui::CTovrinWalletSysTray::balloon_shown);

  w.settings().sync_indicator = app::SyncIndicator::Syncing;
  frame.commands().update();
  QVERIFY(!frame.commands().action(command::kLock)->isEnabled());
  QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
  MainWindow::settle();
  QVERIFY(!frame.is_locked());
  // The rule is asked again just before a command runs, even when the actions are not updated.
  frame.commands().action(command::kLock)->setEnabled(true);
  QVERIFY(!frame.commands().run(command::kLock));
  {
    // No tray offscreen: the error balloon comes as a message box.
    MessageBoxAnswer ok(QMessageBox::Ok);
    frame.commands().run(command::kTrayLock);
    QVERIFY(ok.text.startsWith(QStringLiteral("Can\u2019t lock while sync")));
  }
  MainWindow::settle();
  QVERIFY(!frame.is_locked());
  QCOMPARE(balloons.size(), 1);
  QVERIFY(
      balloons.front().at(0).toString().startsWith(QStringLiteral("Can\u2019t lock while sync")));

  w.settings().sync_indicator = app::SyncIndicator::Idle;
  frame.commands().update();
  frame.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&frame));
  QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
  MainWindow::settle();
  QVERIFY(frame.is_locked());
  QVERIFY(!frame.menuBar()->isVisible());
  QVERIFY(!frame.toolbar().isVisible());
  QCOMPARE(frame.panes().records_view()->model()->rowCount(), 0);
}

void MainWindowTest::searchTypesAndTagsDriveTheRecordList() {
  MainWindow w;
  ui::CMainPanes& panes = w.frame().panes();
  ui::CRecordsView* records = panes.records_view();
  ui::CWalletStatusBar& status = w.frame().status_bar();
  QCOMPARE(status.count_text(), QStringLiteral("Total Records: 6"));

  QTest::keyClicks(&w.frame().search_bar(), QStringLiteral("gm"));
  MainWindow::settle();
  QCOMPARE(rows_of(records), QStringList{QStringLiteral("Gmail")});
  QCOMPARE(selected_name(records), QStringLiteral("Gmail"));
  QCOMPARE(w.doc().selected_record(), 3);
  QCOMPARE(status.count_text(), QStringLiteral("1 of 6 records found"));

  // A type chosen while searching empties the search box: the list shows that type's records.
  click_row(panes.types_view(), row_named(panes.types_view(), QStringLiteral("Web Logins")));
  QCOMPARE(w.frame().search_bar().text(), QString());
  QCOMPARE(w.doc().search_text(), u"");
  QCOMPARE(rows_of(records), QStringList{QStringLiteral("Amazon")});
  QCOMPARE(w.settings().last_active_view_id, pane::kTypes);

  // The Tags tab clears the type filter; its selected row ("All") applies.
  panes.dock(pane::kTags)->raise();
  MainWindow::settle();
  QCOMPARE(w.doc().type_filter(), 0);
  QCOMPARE(w.settings().last_active_view_id, pane::kTags);
  QCOMPARE(rows_of(records).size(), 6);
  QCOMPARE(rows_of(panes.tags_view()),
           (QStringList{QStringLiteral("All"), QStringLiteral("biz"), QStringLiteral("sample")}));
  click_row(panes.tags_view(), 1);
  QCOMPARE(rows_of(records),
           (QStringList{QStringLiteral("Case Bank Checking"), QStringLiteral("Rimax VISA")}));
  QCOMPARE(status.count_text(), QStringLiteral("2 of 6 records found"));

  // Back to Types: the tag filter goes, the type row still selected there applies again.
  panes.dock(pane::kTypes)->raise();
  MainWindow::settle();
  QCOMPARE(w.doc().tag_filter(), u"");
  QCOMPARE(rows_of(records), QStringList{QStringLiteral("Amazon")});

  // A change of the wallet refreshes every list and keeps what was selected.
  click_row(panes.types_view(), 0);
  click_row(records, row_named(records, QStringLiteral("Case Bank Checking")));
  auto record = w.doc().database()->get_record(1);
  wallet::WalletObj::make_editable(record);
  record->set_name(u"Aardvark Bank");
  record->commit();
  MainWindow::settle();
  QCOMPARE(rows_of(records).front(), QStringLiteral("Aardvark Bank"));
  QCOMPARE(selected_name(records), QStringLiteral("Amazon"));  // the same index
}

void MainWindowTest::clicksOnEmptySpaceKeepTheSelection() {
  MainWindow w;
  ui::CMainPanes& panes = w.frame().panes();
  for (ui::CWalletListView* view : {static_cast<ui::CWalletListView*>(panes.types_view()),
                                    static_cast<ui::CWalletListView*>(panes.records_view())}) {
    click_row(view, 2);
    const QString before = selected_name(view);
    const QPoint below_rows(10, view->viewport()->height() - 3);
    QVERIFY(!view->indexAt(below_rows).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, below_rows);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(view->model()->index(2, 0)).center());
    MainWindow::settle();
    QCOMPARE(selected_name(view), before);
  }
}

void MainWindowTest::duplicatesAreSelectedAndNamedInTurn() {
  MainWindow w;
  ui::CMainPanes& panes = w.frame().panes();
  click_row(panes.types_view(), row_named(panes.types_view(), QStringLiteral("Notes")));
  for (int i = 0; i < 3; ++i) {
    click_row(panes.types_view(), row_named(panes.types_view(), QStringLiteral("Notes")));
    QVERIFY(w.frame().commands().run(command::kDuplicateType));
    MainWindow::settle();
  }
  const QStringList types = rows_of(panes.types_view());
  for (const QString& name : {QStringLiteral("Notes copy"), QStringLiteral("Notes copy (2)"),
                              QStringLiteral("Notes copy (3)")})
    QVERIFY2(types.contains(name), qPrintable(types.join(", ")));
  QCOMPARE(selected_name(panes.types_view()), QStringLiteral("Notes copy (3)"));

  click_row(panes.types_view(), 0);
  ui::CRecordsView* records = panes.records_view();
  click_row(records, row_named(records, QStringLiteral("Gmail")));
  QVERIFY(w.frame().commands().run(command::kDuplicateRecord));
  MainWindow::settle();
  QCOMPARE(selected_name(records), QStringLiteral("Gmail copy"));
  QCOMPARE(w.frame().status_bar().count_text(), QStringLiteral("Total Records: 7"));
}

void MainWindowTest::deletingAsksAndSelectsTheNextRow() {
  MainWindow w;
  ui::CRecordsView* records = w.frame().panes().records_view();
  const int last = records->model()->rowCount() - 1;
  click_row(records, last);
  {
    MessageBoxAnswer cancel(QMessageBox::Cancel);
    QTest::keyClick(records, Qt::Key_Delete);
    QCOMPARE(cancel.text,
             QStringLiteral("Delete this record permanently?\nThis operation CANNOT be undone."));
  }
  MainWindow::settle();
  QCOMPARE(records->model()->rowCount(), last + 1);
  MessageBoxAnswer ok(QMessageBox::Ok);
  QTest::keyClick(records, Qt::Key_Delete);
  MainWindow::settle();
  QCOMPARE(records->model()->rowCount(), last);
  QCOMPARE(records->selected_row(), std::optional<int>(last - 1));  // the new last row
  QCOMPARE(w.doc().database()->record_count(), static_cast<std::size_t>(last));
}

void MainWindowTest::layoutSurvivesARestartButNotALockedExit() {
  test::TempDir* folder = nullptr;
  std::string saved_layout;
  int records_width = 0;
  {
    auto first = std::make_unique<MainWindow>();
    folder = const_cast<test::TempDir*>(&first->dir());
    ui::CMainPanes& panes = first->frame().panes();
    panes.dock(pane::kTags)->raise();
    const int built_width = panes.dock(pane::kRecords)->width();
    panes.resizeDocks({panes.dock(pane::kRecords)}, {built_width + 30}, Qt::Horizontal);
    MainWindow::settle();
    records_width = panes.dock(pane::kRecords)->width();
    QVERIFY(records_width > built_width);
    first->frame().exit_application();
    first->settings().save();
    saved_layout = first->settings().default_layout;
    QVERIFY(!saved_layout.empty());

    MainWindow second(folder);
    QCOMPARE(second.settings().last_active_view_id, pane::kTags);
    QVERIFY(second.frame().panes().tags_view()->is_active_selector());
    QVERIFY(second.frame().panes().is_shown(pane::kTags));
    QVERIFY(!second.frame().panes().is_shown(pane::kTypes));
    QCOMPARE(second.frame().panes().dock(pane::kRecords)->width(), records_width);
    // Back to Types, then lock and exit: the layout stored stays the one with Tags.
    second.frame().panes().dock(pane::kTypes)->raise();
    MainWindow::settle();
    second.frame().lock();
    second.frame().exit_application();
    QCOMPARE(second.settings().default_layout, saved_layout);
    first.reset();  // the folder goes last
  }
}

void MainWindowTest::closeAndMinimizeGoToTheTrayOnlyWhenThereIsOne() {
  MainWindow w;
  ui::CMainFrame& frame = w.frame();
  bool tray = true;
  frame.tray().set_availability([&tray] { return tray; });
  QSignalSpy balloons(&frame.tray(), &ui::CTovrinWalletSysTray::balloon_shown);

  frame.close();
  MainWindow::settle();
  QVERIFY(!frame.isVisible());
  QVERIFY(w.doc().is_open());  // still running, still unlocked
  QCOMPARE(balloons.size(), 1);
  QCOMPARE(balloons.front().at(0).toString(),
           QStringLiteral(
               "Tovrin Wallet is minimized to the system tray.\nClick on tray icon to open."));
  frame.commands().run(command::kOpenFromTray);
  MainWindow::settle();
  QVERIFY(frame.isVisible());

  frame.showMinimized();
  MainWindow::settle();
  QVERIFY(!frame.isVisible());
  QCOMPARE(balloons.size(), 2);
  frame.show_window();

  // Without a tray the window minimises as any other and closing it ends the application.
  tray = false;
  frame.showMinimized();
  MainWindow::settle();
  QVERIFY(frame.isVisible());
  frame.show_window();
  frame.close();
  MainWindow::settle();
  QVERIFY(!w.doc().is_open());
  QCOMPARE(balloons.size(), 2);
}

void MainWindowTest::trayClickWaitsForADoubleClick() {
  MainWindow w;
  ui::CTovrinWalletSysTray& tray = w.frame().tray();
  QSignalSpy menus(&tray, &ui::CTovrinWalletSysTray::menu_shown);
  w.frame().hide();

  tray.on_activated(QSystemTrayIcon::Trigger);
  QVERIFY(tray.menu_pending());
  tray.on_activated(QSystemTrayIcon::DoubleClick);
  MainWindow::settle();
  QVERIFY(!tray.menu_pending());
  QVERIFY(w.frame().isVisible());  // the default command, Open

  tray.on_activated(QSystemTrayIcon::Trigger);
  QVERIFY(menus.wait(QApplication::styleHints()->mouseDoubleClickInterval() + 1000));
  QCOMPARE(menus.size(), 1);
}

void MainWindowTest::bannerOpensOnlyFromThePicture() {
  MainWindow w;
  ui::CMainPanes& panes = w.frame().panes();
  QVERIFY(panes.banner_visible());  // a new wallet belongs to no account
  QUrl opened;
  w.frame().main_commands().set_url_opener([&opened](const QUrl& url) { opened = url; });
  ui::CAdView* banner = panes.banner_view();
  const QRect picture = banner->banner_rect();
  if (picture.left() > 0) {
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(picture.left() - 1, picture.center().y()));
    QVERIFY(opened.isEmpty());
  }
  QTest::mouseClick(banner, Qt::LeftButton, {}, picture.center());
  QCOMPARE(opened.scheme(), QStringLiteral("https"));
  QCOMPARE(opened.path(), QStringLiteral("/account/signup/"));
}

void MainWindowTest::popupsCloseWhenTheWindowMoves() {
  MainWindow w;
  auto* popup = new QWidget(&w.frame(), Qt::ToolTip);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> watched(popup);
  popup->show();
  w.frame().add_popup(popup);
  w.frame().move(w.frame().pos() + QPoint(30, 20));
  MainWindow::settle();
  QVERIFY(!watched || !watched->isVisible());
}

void MainWindowTest::syncAlertPictureAndTheLockedNotice() {
  MainWindow w;
  ui::MainCommands& commands = w.frame().main_commands();
  QAction* sync = w.frame().commands().action(command::kSyncWithServer);
  const qint64 normal = sync->icon().cacheKey();
  commands.show_sync_alert();
  QVERIFY(commands.sync_alert_shown());
  QVERIFY(sync->icon().cacheKey() != normal);
  commands.after_sync_status(wallet::status::kFailed);
  QVERIFY(commands.sync_alert_shown());  // only a finished sync clears it
  commands.after_sync_status(wallet::status::kFinished);
  QVERIFY(!commands.sync_alert_shown());
  w.settings().sync_indicator = app::SyncIndicator::Syncing;
  commands.show_sync_alert();
  QVERIFY(!commands.sync_alert_shown());  // not while a sync runs
  w.settings().sync_indicator = app::SyncIndicator::Idle;

  // A window asked for over the locked wallet: the tray says it is locked (no tray offscreen:
  // a message box says it).
  QVERIFY(commands.show_unless_locked());
  w.frame().lock();
  MessageBoxAnswer ok(QMessageBox::Ok);
  QVERIFY(!commands.show_unless_locked());
  QCOMPARE(ok.text, QStringLiteral("Tovrin Wallet is locked.\nPlease unlock to continue."));
}

// A refresh puts only the first rows in order; the rest follows after the events waiting, or at
// once when a row of them is asked for. A record set that changed meanwhile leaves those rows
// empty, never wrong, until the refresh that follows the change.
void MainWindowTest::recordsListOrdersTheRestAfterItsFirstRows() {
  MainWindow w;
  wallet::WalletDB& db = *w.doc().database();
  wallet::DatabaseStore merged = db.store();
  const std::size_t added = 8 * ui::RecordsModel::kFirstRows;
  for (std::size_t i = 0; i < added; ++i)  // names in reverse order of the sort
    merged.list(wallet::kRecords, wallet::kCommitted)
        .push_back("1,d,0,,Record " + std::to_string(100'000 - i) + ",,");
  db.apply_merged_store(merged, {}, {});
  MainWindow::settle();
  ui::CRecordsView* records = w.frame().panes().records_view();
  ui::RecordsModel& model = records->list_model();
  wallet::RecordSet& set = *w.doc().record_set();
  const std::vector<std::int32_t> order = set.record_ids();
  auto refresh = [&] {
    set.set_filter(0, u"", u"");  // the ids taken again
    records->refresh();
  };
  QCOMPARE(static_cast<std::size_t>(model.rowCount()), order.size());
  const int last = model.rowCount() - 1;
  auto name_at = [&](int row) { return model.index(row, 0).data().toString(); };
  auto name_of = [&](std::int32_t id) { return app::to_qstring(db.record_name(id)); };

  // Asked for at once: the last row is in order.
  refresh();
  QCOMPARE(name_at(last), name_of(order.back()));
  QCOMPARE(model.value_at(last), order.back());

  // After the events waiting: in order even though the set changed since.
  refresh();
  QCoreApplication::sendPostedEvents(&model, 0);
  db.notify(wallet::kRecordsChanged);
  QCOMPARE(model.value_at(last), order.back());
  MainWindow::settle();

  // The set changed before the rest was in order: those rows are empty until the next refresh.
  refresh();
  db.notify(wallet::kRecordsChanged);
  QCOMPARE(name_at(0), name_of(order.front()));
  QCOMPARE(name_at(last), QString());
  QCOMPARE(model.value_at(last), -1);
  QCOMPARE(model.row_of(order.back()), std::nullopt);
  MainWindow::settle();
  QCOMPARE(name_at(last), name_of(order.back()));
  QCOMPARE(rows_of(records).size(), static_cast<qsizetype>(order.size()));
}

void MainWindowTest::unlockFillsEachListAndTheRecordViewOnce() {
  MainWindow w;
  ui::CMainFrame& frame = w.frame();
  ui::CMainPanes& panes = frame.panes();
  frame.lock();
  MainWindow::settle();
  QVERIFY(frame.is_locked());

  QSignalSpy types_filled(&panes.types_view()->list_model(), &QAbstractItemModel::modelReset);
  QSignalSpy tags_filled(&panes.tags_view()->list_model(), &QAbstractItemModel::modelReset);
  QSignalSpy records_filled(&panes.records_view()->list_model(), &QAbstractItemModel::modelReset);
  QSignalSpy built(&frame.record_view().content(), &ui::RecordViewContent::rebuilt);
  // As a person unlocks: the password typed and Unlock pressed on the lock screen.
  auto* password = test::named<QLineEdit>(frame.lock_screen(), QStringLiteral("Master password"));
  QVERIFY(password);
  QTest::keyClicks(password, QStringLiteral("correct horse"));
  QTest::keyClick(password, Qt::Key_Return);
  MainWindow::settle();
  QVERIFY(!frame.is_locked());
  QCOMPARE(types_filled.count(), 1);
  QCOMPARE(tags_filled.count(), 1);
  QCOMPARE(records_filled.count(), 1);
  QCOMPARE(built.count(), 1);
  const ui::RecordViewContent& content = frame.record_view().content();
  QVERIFY(content.has_record());
  QCOMPARE(app::to_qstring(content.data()->description), selected_name(panes.records_view()));

  // Selections made before the message of the first arrives: the view is built once, for the
  // last.
  built.clear();
  panes.records_view()->select_row(1);
  panes.records_view()->select_row(2);
  MainWindow::settle();
  QCOMPARE(built.count(), 1);
  QCOMPARE(app::to_qstring(content.data()->description),
           panes.records_view()->model()->index(2, 0).data().toString());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
