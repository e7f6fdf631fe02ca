// The record view and the floating window in the main window, offscreen: the selected record
// shown masked until the mask button, masked again on the next selection; copies through the
// clipboard service (the real value, marked secret, a countdown in the status bar, cleared on
// time only while still ours); the empty card; previous, next and popup through the main window;
// the lock dropping what both windows show and the restore rebuilding it; the floating window's
// own mask, opacity, minimum size, stored place and monitor clamp.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QWheelEvent>

#include "app/window_ids.h"
#include "main_window_fixture.h"
#include "support/fake_clock.h"
#include "ui/command_table.h"
#include "ui/floating_record_wnd.h"
#include "ui/main_panes.h"
#include "ui/markup/markup_image.h"
#include "ui/markup/markup_text_block.h"
#include "ui/quick_search_bar.h"
#include "ui/record_view.h"
#include "ui/record_view_content.h"
#include "ui/record_view_part.h"
#include "ui/records_view.h"
#include "ui/wallet_status_bar.h"
#include "wallet/record.h"
#include "wallet/wallet_db.h"

using namespace tovr;
using test::MainWindow;
namespace command = app::command;

namespace {

// Everything the parts show as text.
QStringList shown_texts(const ui::RecordViewContent& content) {
  QStringList out;
  for (const ui::CRecordViewPart* part : {content.header(), content.fields()}) {
    if (!part->page() || part->isHidden()) continue;
    for (const auto* block : part->page()->findChildren<ui::MarkupTextBlock*>())
      out << block->text();
  }
  return out;
}

ui::MarkupImageButton* button(const ui::RecordViewContent& content, const QString& name) {
  for (const ui::CRecordViewPart* part : {content.header(), content.fields()}) {
    if (!part->page()) continue;
    for (auto* b : part->page()->findChildren<ui::MarkupImageButton*>())
      if (b->accessibleName() == name) return b;
  }
  return nullptr;
}

void select_record(MainWindow& w, const QString& name) {
  ui::CRecordsView* list = w.frame().panes().records_view();
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    if (list->model()->index(row, 0).data().toString() == name) {
      list->setCurrentIndex(list->model()->index(row, 0));
      MainWindow::settle();
      return;
    }
  }
  QFAIL(qPrintable(QStringLiteral("no record named ") + name));
}

void click(ui::MarkupImageButton* b) {
  QVERIFY(b);
  QTest::mouseClick(b, Qt::LeftButton);
  MainWindow::settle();
}

}  // namespace

class RecordViewWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void selectionIsShownMaskedUntilTheMaskButton();
  void copiesGoThroughTheClipboardService();
  void emptyCardWhenNothingIsSelected();
  void wheelOverTheFieldsScrollsThePage();
  void previousNextAndPopupGoThroughTheMainWindow();
  void menuAndDoubleClickFollowTheCommandTable();
  void lockDropsWhatBothWindowsShowAndRestoreRebuildsIt();
  void floatingWindowKeepsItsOwnMaskOpacityAndPlace();
  void monitorClamp_data();
  void monitorClamp();
};

void RecordViewWindowTest::selectionIsShownMaskedUntilTheMaskButton() {
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  select_record(w, QStringLiteral("Rimax VISA"));
  QStringList texts = shown_texts(view.content());
  QVERIFY(texts.contains(QStringLiteral("Rimax VISA")));
  QVERIFY(texts.contains(QStringLiteral("Credit Cards")));
  QVERIFY2(texts.contains(QStringLiteral("****3521")), qPrintable(texts.join(u'|')));
  QVERIFY(!texts.contains(QStringLiteral("4523 9456 2974 3521")));
  QVERIFY(texts.contains(QStringLiteral("John Doe")));  // style Normal

  click(button(view.content(), QStringLiteral("Show data")));
  QVERIFY(!view.masked());
  texts = shown_texts(view.content());
  QVERIFY(texts.contains(QStringLiteral("4523 9456 2974 3521")));
  QVERIFY(button(view.content(), QStringLiteral("Mask data")));

  // Another record starts masked; so does the same one after a database change.
  select_record(w, QStringLiteral("Gmail"));
  QVERIFY(view.masked());
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("00******")));
  click(button(view.content(), QStringLiteral("Show data")));
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("0000")));
  auto record = w.doc().database()->get_record(w.doc().selected_record());
  wallet::WalletObj::make_editable(record);
  record->set_value(1, u"n3w-pass");
  record->commit();
  MainWindow::settle();
  QVERIFY(view.masked());
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("n3******")));
}

void RecordViewWindowTest::copiesGoThroughTheClipboardService() {
  test::FakeClock clock;
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  QClipboard* system = QGuiApplication::clipboard();
  select_record(w, QStringLiteral("Rimax VISA"));
  QVERIFY(view.masked());
  click(button(view.content(), QStringLiteral("Copy Card Number")));
  QCOMPARE(system->text(), QStringLiteral("4523 9456 2974 3521"));
  QCOMPARE(system->mimeData()->data(QString::fromLatin1(ui::kPasswordManagerHint)),
           QByteArray("secret"));
  const QString countdown = w.frame().status_bar().clipboard_text();
  QVERIFY2(countdown.startsWith(QStringLiteral("Card Number copied")) &&
               countdown.endsWith(QStringLiteral("20 seconds")),
           qPrintable(countdown));

  clock.advance_ms(19'000);
  w.clipboard().tick();
  QVERIFY(w.frame().status_bar().clipboard_text().endsWith(QStringLiteral("1 second")));
  clock.advance_ms(1'000);
  w.clipboard().tick();
  QCOMPARE(system->text(), QString());
  QVERIFY(w.frame().status_bar().clipboard_text().isEmpty());

  // Tags are copied without the starred mark; a clipboard someone else took is left alone.
  click(button(view.content(), QStringLiteral("Copy tags")));
  QCOMPARE(system->text(), QStringLiteral("biz sample"));
  system->setText(QStringLiteral("someone else's"));
  clock.advance_ms(30'000);
  w.clipboard().tick();
  QCOMPARE(system->text(), QStringLiteral("someone else's"));
  QVERIFY(w.frame().status_bar().clipboard_text().isEmpty());

  // A part of the notes copied from their box goes the same way; it is not offered to drags or
  // the X11 selection.
  auto* notes = view.content().fields()->page()->findChild<QTextEdit*>();
  QVERIFY(notes);
  QTextCursor cursor = notes->textCursor();
  cursor.setPosition(10);
  cursor.setPosition(16, QTextCursor::KeepAnchor);
  notes->setTextCursor(cursor);
  QTest::keySequence(notes, QKeySequence::Copy);
  QCOMPARE(system->text(), QStringLiteral("sample"));
  QCOMPARE(system->mimeData()->data(QString::fromLatin1(ui::kPasswordManagerHint)),
           QByteArray("secret"));
  QVERIFY(w.frame().status_bar().clipboard_text().startsWith(QStringLiteral("Notes copied")));

  // The lock clears what the wallet copied.
  click(button(view.content(), QStringLiteral("Copy notes")));
  QCOMPARE(system->text(), QStringLiteral("This is a sample record."));
  QVERIFY(w.frame().lock());
  QCOMPARE(system->text(), QString());
}

void RecordViewWindowTest::emptyCardWhenNothingIsSelected() {
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  QVERIFY(view.content().has_record());
  w.frame().search_bar().focus_and_select();
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("no such record anywhere"));
  MainWindow::settle();
  QCOMPARE(w.doc().selected_record(), -1);
  QVERIFY(!view.content().has_record());
  QVERIFY(view.content().header()->isHidden() && view.content().fields()->isHidden());
  QVERIFY(!view.content().header()->page());
  // A selected id that no longer names a record is no selection either.
  w.doc().set_selected_record(4242);
  w.frame().record_view().refresh();
  QVERIFY(!view.content().has_record());
}

void RecordViewWindowTest::wheelOverTheFieldsScrollsThePage() {
  MainWindow w;
  w.frame().resize(640, 480);
  select_record(w, QStringLiteral("Rimax VISA"));
  ui::CRecordView& view = w.frame().record_view();
  auto* area = view.content().fields()->page()->findChild<QScrollArea*>();
  QVERIFY(area);
  QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
  // Over a value's text (which takes no wheel itself) and over the notes box (which has nothing
  // to scroll of its own), the wheel scrolls the whole page.
  for (QWidget* target :
       {static_cast<QWidget*>(view.content().fields()->page()->findChild<ui::MarkupTextBlock*>()),
        static_cast<QWidget*>(view.content().fields()->page()->findChild<QTextEdit*>())}) {
    QVERIFY(target);
    area->verticalScrollBar()->setValue(0);
    const QPointF at(5, 5);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the mouse (sendEvent would mark it as the program's own, which goes no further
    // than its receiver): passed on to the parents until one takes it.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
    QVERIFY2(area->verticalScrollBar()->value() > 0, target->metaObject()->className());
  }
}

void RecordViewWindowTest::previousNextAndPopupGoThroughTheMainWindow() {
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  select_record(w, QStringLiteral("Amazon"));
  // Amazon is the first row: Previous stays, Next moves on.
  click(button(view.content(), QStringLiteral("Previous record")));
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("Amazon")));
  click(button(view.content(), QStringLiteral("Next record")));
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("Case Bank Checking")));
  click(button(view.content(), QStringLiteral("Previous record")));
  QVERIFY(shown_texts(view.content()).contains(QStringLiteral("Amazon")));

  QVERIFY(!w.frame().floating_window());
  click(button(view.content(), QStringLiteral("Popup view")));
  ui::CFloatingRecordWnd* floating = w.frame().floating_window();
  QVERIFY(floating && floating->isVisible());
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("Amazon")));
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("00******")));
  // A later selection leaves the floating window's record alone.
  select_record(w, QStringLiteral("Gmail"));
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("Amazon")));
  click(button(floating->content(), QStringLiteral("Close popup view")));
  QVERIFY(!floating->isVisible());
  // Ctrl+P (command 32786) opens it again on the record selected now, masked.
  QVERIFY(w.frame().commands().run(command::kFloatingWindow));
  QVERIFY(floating->isVisible());
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("Gmail")));
}

void RecordViewWindowTest::menuAndDoubleClickFollowTheCommandTable() {
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 200),
                          view.mapToGlobal(QPoint(50, 200)));
  QApplication::sendEvent(&view, &event);
  auto* menu = view.findChild<QMenu*>();
  QVERIFY(menu && menu->isVisible());
  QStringList items;
  for (const QAction* action : menu->actions())
    items << (action->isSeparator() ? QStringLiteral("-")
                                    : action->text() + (action->isEnabled() ? "" : " (off)"));
  // The record dialog is not there yet: New and Edit show disabled, as in the menu bar.
  QCOMPARE(items, (QStringList{"&New Record (off)", "-", "&Edit (off)", "&Delete"}));
  QCOMPARE(w.frame().commands().action(command::kEditRecord)->isEnabled(), false);
  menu->hide();

  // A double click below the bar asks to edit, which the table refuses while Edit is disabled;
  // the record stays shown and nothing else opens.
  QTest::mouseDClick(view.content().fields(), Qt::LeftButton, {}, QPoint(5, 5));
  MainWindow::settle();
  QVERIFY(!QApplication::activeModalWidget());
  QVERIFY(view.content().has_record());
}

void RecordViewWindowTest::lockDropsWhatBothWindowsShowAndRestoreRebuildsIt() {
  MainWindow w;
  ui::CRecordView& view = w.frame().record_view();
  select_record(w, QStringLiteral("Rimax VISA"));
  QVERIFY(w.frame().commands().run(command::kFloatingWindow));
  ui::CFloatingRecordWnd* floating = w.frame().floating_window();
  QVERIFY(floating->isVisible());
  QSignalSpy destroyed(view.content().fields()->page(), &QObject::destroyed);

  QVERIFY(w.frame().lock());
  MainWindow::settle();
  QVERIFY(!view.content().has_record() && !floating->content().has_record());
  QVERIFY(!floating->isVisible());
  QTRY_COMPARE(destroyed.size(), 1);  // the page holding the values is gone, not only hidden
  QVERIFY(shown_texts(view.content()).isEmpty() && shown_texts(floating->content()).isEmpty());

  // As the lock screen does it: the wallet's opening notice is delivered before the restore.
  QVERIFY(w.doc().unlock(u"correct horse").unlocked);
  MainWindow::settle();
  w.frame().restore();
  MainWindow::settle();
  QVERIFY(floating->isVisible());
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("Rimax VISA")));
  QVERIFY(view.content().has_record());
  QVERIFY(view.masked() && floating->masked());
}

void RecordViewWindowTest::floatingWindowKeepsItsOwnMaskOpacityAndPlace() {
  MainWindow w;
  select_record(w, QStringLiteral("Gmail"));
  w.frame().open_floating_window();
  ui::CFloatingRecordWnd* floating = w.frame().floating_window();
  QVERIFY(QTest::qWaitForWindowExposed(floating));
  click(button(floating->content(), QStringLiteral("Show data")));
  QVERIFY(!floating->masked());
  QVERIFY(w.frame().record_view().masked());  // the docked view keeps its own flag
  QVERIFY(shown_texts(floating->content()).contains(QStringLiteral("0000")));

  floating->resize(100, 100);
  QCOMPARE(floating->size(), QSize(282, 202));

  // The menu: opacity items with the current one checked, then Close.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100),
                          floating->mapToGlobal(QPoint(100, 100)));
  QApplication::sendEvent(floating, &event);
  auto* menu = floating->findChild<QMenu*>();
  QVERIFY(menu && menu->isVisible());
  QMenu* opacity = menu->actions().front()->menu();
  QVERIFY(opacity);
  QCOMPARE(opacity->actions().size(), 10);
  QAction* checked = nullptr;
  for (QAction* action : opacity->actions())
    if (action->isChecked()) checked = action;
  QVERIFY(checked && checked->text() == QStringLiteral("&80%"));
  opacity->actions().at(4)->trigger();  // 50 %
  QCOMPARE(floating->opacity(), 50);
  QVERIFY(qAbs(floating->windowOpacity() - 0.5) < 0.01);  // kept as an alpha of 255ths
  menu->hide();
  menu->actions().back()->trigger();  // Close
  QVERIFY(!floating->isVisible());

  floating->resize(300, 400);
  floating->move(40, 30);
  w.frame().exit_application();
  QCOMPARE(w.settings().floating_width, 300);
  QCOMPARE(w.settings().floating_pos_x, floating->x());
  QCOMPARE(w.settings().floating_pos_y, floating->y());
  QCOMPARE(w.settings().floating_transparency, 50);
}

void RecordViewWindowTest::monitorClamp_data() {
  QTest::addColumn<QRect>("window");
  QTest::addColumn<QList<QRect>>("monitors");
  QTest::addColumn<QPoint>("placed");
  const QRect left(0, 0, 1920, 1080), right(1920, 0, 1280, 1024);
  QTest::newRow("inside stays") << QRect(100, 100, 282, 402) << QList{left} << QPoint(100, 100);
  QTest::newRow("past the right edge")
      << QRect(1800, 100, 282, 402) << QList{left} << QPoint(1638, 100);
  QTest::newRow("above and left") << QRect(-50, -20, 282, 402) << QList{left} << QPoint(0, 0);
  QTest::newRow("below the bottom") << QRect(10, 900, 282, 402) << QList{left} << QPoint(10, 678);
  QTest::newRow("mostly on the second monitor")
      << QRect(1900, 50, 282, 402) << QList{left, right} << QPoint(1920, 50);
  QTest::newRow("its monitor was removed")
      << QRect(3500, 300, 282, 402) << QList{left, right} << QPoint(2918, 300);
  QTest::newRow("far off, nearest monitor")
      << QRect(-3000, 300, 282, 402) << QList{left, right} << QPoint(0, 300);
}

void RecordViewWindowTest::monitorClamp() {
  QFETCH(QRect, window);
  QFETCH(QList<QRect>, monitors);
  QFETCH(QPoint, placed);
  const QRect result = ui::keep_on_monitor(window, ui::nearest_monitor(window, monitors));
  QCOMPARE(result.topLeft(), placed);
  QCOMPARE(result.size(), window.size());
}

QTEST_MAIN(RecordViewWindowTest)
#include "record_view_window_test.moc"
