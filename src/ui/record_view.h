#pragma once
// CRecordView: the Info pane, the document's selected record shown read-only: a header (toolbar
// with previous, next, mask and popup; icon, description, type, starred mark) over the fields
// (one row per filled field with a copy button, the tags, the notes). Values are masked by their
// field's display style until the mask button is pressed; each new selection or database change
// masks them again. Without a record it shows an empty record card.
//
// Mouse: a double click below the toolbar asks to edit the record (command 1026, to the main
// window); a right click shows the record menu (New Record, Edit, Delete) under the command
// table's rules. The wheel scrolls the fields; the focus given to the view goes to the fields.
// Previous, next and popup are posted to the main window as messages 2038, 2039 and 2040; the
// mask button posts 2049 to the view itself. GUI thread only.
#include <QWidget>

#include "app/document.h"

class QMenu;

namespace tovr::ui {

class ClipboardService;
class CommandTable;
class RecordViewContent;

class CRecordView : public QWidget {
  Q_OBJECT

 public:
  /// doc, clipboard and commands must outlive the view; main_window receives the posted messages
  /// and commands.
  CRecordView(app::CTovrinWalletDoc& doc, ClipboardService& clipboard, CommandTable& commands,
              QObject* main_window, QWidget* parent = nullptr);
  ~CRecordView() override;

  /// Messages 2032 and 2036: masked again, and the selected record loaded anew from the database
  /// (or the empty card when there is none).
  void refresh();
  /// Message 2049: the values shown in full, or masked again; the record is looked up again.
  void toggle_mask();
  /// At the lock: the record's data and pages are dropped; the empty card shows.
  void clear();

  bool masked() const { return masked_; }
  RecordViewContent& content() const { return *content_; }
  /// The height of the header's toolbar: double clicks on it do not edit.
  static constexpr int kBarHeight = 28;

 protected:
  void customEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  QSize minimumSizeHint() const override;

 private:
  void load();
  void place_parts();
  void on_command(int command);

  app::CTovrinWalletDoc& doc_;
  QObject* main_window_;
  RecordViewContent* content_;
  QMenu* menu_;
  bool masked_ = true;
};

}  // namespace tovr::ui
