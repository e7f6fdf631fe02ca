#pragma once
// CFloatingRecordWnd: a small dark window, always on top of the others, showing one record as the
// record view does: the record selected when it was last opened (command 32786 or the record
// view's popup button), whatever is selected later. It has its own masked flag (every opening
// masks again), a header bar to drag it by with the mask and close buttons, a size grip, and a
// menu (right click) with its opacity and Close. Closing only hides it. Its position, width and
// opacity are kept in "FloatingPosX", "FloatingPosY", "FloatingWidth" and "FloatingTransparency".
// GUI thread only.
#include <QList>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "app/document.h"
#include "app/settings.h"

class QMenu;
class QActionGroup;

namespace tovr::ui {

class ClipboardService;
class RecordViewContent;

/// window moved (never resized) so that it lies on monitor: its left edge is the larger of the
/// monitor's left edge and the smaller of its own and (monitor's right edge - its width); its top
/// likewise.
QRect keep_on_monitor(const QRect& window, const QRect& monitor);
/// Of monitors (not empty), the one window overlaps most; when it overlaps none (the monitor it
/// was on is gone), the one nearest to its centre.
QRect nearest_monitor(const QRect& window, const QList<QRect>& monitors);

class CFloatingRecordWnd : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 282;
  static constexpr int kMinimumHeight = 202;
  static constexpr int kFirstHeight = 402;
  static constexpr int kBarHeight = 28;
  static constexpr int kGripSize = 14;
  /// The fields' share of the height when the window is fitted to a record.
  static constexpr int kMaximumFieldsHeight = 1024;

  /// settings and clipboard must outlive the window. A top-level window, hidden until opened.
  CFloatingRecordWnd(app::Settings& settings, ClipboardService& clipboard);
  ~CFloatingRecordWnd() override;

  /// Command 32786 and message 2040: shows the document's selected record, masked, fits the
  /// window's height to it, moves it onto its monitor and shows it. False (and nothing changes)
  /// when there is no selected record.
  bool open_selected(app::CTovrinWalletDoc& doc);
  /// Loads the record of record_id() again from doc (after a database change, or the unlock),
  /// keeping the masked flag; when that record is gone, clears the window. True when it holds the
  /// record. Does not show the window.
  bool reload(app::CTovrinWalletDoc& doc);
  /// At the lock: the record's data and pages are dropped and the window hidden; the record's id
  /// stays for reload().
  void clear();
  /// The id of the record last opened (-1 before the first).
  std::int32_t record_id() const { return record_id_; }
  bool masked() const { return masked_; }
  RecordViewContent& content() const { return *content_; }

  /// Opacity in percent (10 to 100), applied at once and kept in the settings.
  void set_opacity(int percent);
  int opacity() const { return opacity_; }
  /// Moves the window fully onto its nearest monitor.
  void keep_on_screen();
  /// Its position, width and opacity into the settings.
  void store_settings();

 protected:
  void customEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_menu();
  void place_parts();
  void fit_height();

  app::Settings& settings_;
  RecordViewContent* content_;
  QWidget* grip_;
  QMenu* menu_ = nullptr;
  QActionGroup* opacity_group_ = nullptr;
  std::int32_t record_id_ = -1;
  bool masked_ = true;
  int opacity_ = 80;
};

}  // namespace tovr::ui
