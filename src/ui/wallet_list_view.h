#pragma once
// The look and the selection behaviour the Types, Tags and Records lists share: one text column
// taking the width (and a count column sized to its content), 16-pixel icons, no header, one
// selected row, shown while unfocused. The list never ends up without a selected row while it
// has rows: a click on empty space (or anything else that empties the selection) selects the last
// selected row again. Double click and Enter ask to open a row, Delete to delete it, a right click
// on a row for its context menu. GUI thread only.
#include <QTreeView>
#include <optional>

namespace tovr::ui {

class CWalletListView : public QTreeView {
  Q_OBJECT

 public:
  /// accessible_name names the list for the accessibility tree and the tests.
  CWalletListView(const QString& accessible_name, QWidget* parent = nullptr);

  /// The selected row, if any.
  std::optional<int> selected_row() const;
  /// The row most recently selected (nullopt before the first).
  std::optional<int> last_selected_index() const { return last_selected_; }
  /// Selects row (running the list's selection algorithm through row_selected) and scrolls it
  /// into view; nullopt or a row out of range clears the selection.
  void select_row(std::optional<int> row);

  void setModel(QAbstractItemModel* model) override;

 signals:
  /// A row became selected (by the user or by select_row).
  void row_selected(int row);
  /// Double click or Enter on a row.
  void open_requested(int row);
  /// The Delete key with a row selected.
  void delete_requested(int row);
  /// A right click on a row (global position) or the context-menu key.
  void context_menu_requested(int row, const QPoint& global_position);

 protected:
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void reselect_last();

  std::optional<int> last_selected_;
};

}  // namespace tovr::ui
