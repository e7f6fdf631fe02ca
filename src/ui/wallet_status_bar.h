#pragma once
// CWalletStatusBar: the main window's status bar. Its first pane, stretching, shows how many
// records pass the current filter ("Total Records: %d", "%d of %d records found"); short notices
// appear there for a while and the count comes back after them. GUI thread only.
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* count_;
};

}  // namespace tovr::ui
