#pragma once
// CWalletStatusBar: the main window's status bar. Its first pane, stretching, shows how many
// records pass the current filter ("Total Records: %d", "%d of %d records found"); short notices
// appear there for a while and the count comes back after them. A second pane counts down the
// seconds until the clipboard is cleared of what the wallet copied. GUI thread only.
#include <QStatusBar>

class QLabel;

namespace tovr::ui {

class CWalletStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit CWalletStatusBar(QWidget* parent = nullptr);

  /// Pane 0: the document's count text (empty while locked).
  void set_count_text(const QString& text);
  QString count_text() const;
  /// The clipboard's countdown: what was copied (a field's name) and the seconds left; no label
  /// hides the pane.
  void set_clipboard_countdown(const QString& label, qint64 seconds_left);
  void hide_clipboard_countdown();
  QString clipboard_text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* count_;
  QLabel* clipboard_;
};

}  // namespace tovr::ui
