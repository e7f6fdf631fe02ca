/*
 * Implements the shared list behaviour on top of QTreeView, with every selection change turned
 * into row_selected. Each path that could leave the list without a selection ends in
 * reselect_last: empty-space clicks, double clicks on nothing, context menus on nothing and
 * Ctrl+click. reselect_last restores last_selected_, clamped to the current row count. Keys and
 * mouse events map to the open, delete and context-menu signals for the selected or clicked row.
 */
#include "ui/wallet_list_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/list_icons.h"

namespace tovr::ui {

CWalletListView::CWalletListView(const QString& accessible_name, QWidget* parent)
    : QTreeView(parent) {
  setObjectName(accessible_name);
  setAccessibleName(accessible_name);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideRight);
  setIconSize(QSize(kListIconSide, kListIconSide));
  setAllColumnsShowFocus(true);
  setFrameShape(QFrame::NoFrame);
}

void CWalletListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  // The first column takes what the count column leaves.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::Fixed);
  // Column 0 stretches. With two or more columns, column 1 fits its contents, and any further
  // columns stay fixed.
  if (model && model->columnCount() > 0) header()->setSectionResizeMode(0, QHeaderView::Stretch);
  if (model && model->columnCount() > 1)
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

std::optional<int> CWalletListView::selected_row() const {
  if (!selectionModel()) return std::nullopt;
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  // Single selection allows at most one selected row, so the first entry is the row.
  return rows.front().row();
}

void CWalletListView::select_row(std::optional<int> row) {
  if (!model() || !selectionModel()) return;
  // For example, row 5 in a 5-row model is out of range and clears the selection.
  if (!row || *row < 0 || *row >= model()->rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = model()->index(*row, 0);
  // Selecting the row already selected runs the selection algorithm too (a refresh relies on it).
  if (selected_row() == row) {
    // Qt reports no selection change when the same row is set again, so the signal is emitted here
    // directly.
    last_selected_ = row;
    emit row_selected(*row);
  } else {
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  scrollTo(index);
}

void CWalletListView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
  QTreeView::selectionChanged(selected, deselected);
  const std::optional<int> row = selected_row();
  if (row) {
    last_selected_ = row;
    emit row_selected(*row);
  } else if (model() && model()->rowCount() > 0 && last_selected_) {
    // Emptied by a click on nothing or a Ctrl+click: the last row comes back once the click is
    // over.
    QMetaObject::invokeMethod(this, &CWalletListView::reselect_last, Qt::QueuedConnection);
  }
}

void CWalletListView::reselect_last() {
  // Does nothing when a row was selected in the meantime, the list is empty, or nothing was ever
  // selected.
  if (selected_row() || !model() || model()->rowCount() == 0 || !last_selected_) return;
  // Clamped to the last row: with last_selected_ 7 and 5 rows, row 4 is selected.
  select_row(std::min(*last_selected_, model()->rowCount() - 1));
}

void CWalletListView::keyPressEvent(QKeyEvent* event) {
  const std::optional<int> row = selected_row();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter and Delete are consumed even with no row selected, so the tree view never handles
      // them.
      if (row) emit open_requested(*row);
      return;
    case Qt::Key_Delete:
      if (row) emit delete_requested(*row);
      return;
    default:
      QTreeView::keyPressEvent(event);
  }
}

void CWalletListView::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  // The base handler runs first. If the press landed on no row and left nothing selected, the last
  // row is restored at once.
  if (!indexAt(event->position().toPoint()).isValid() && !selected_row()) reselect_last();
}

void CWalletListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) {
    reselect_last();
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
  // Only the left button asks to open; other buttons get the base behaviour alone.
  if (event->button() == Qt::LeftButton) emit open_requested(index.row());
}

void CWalletListView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index;
  if (event->reason() == QContextMenuEvent::Mouse) {
    index = indexAt(event->pos());
    if (!index.isValid()) {
      reselect_last();
      return;
    }
    // A right click on a row selects it first, so the menu acts on the selected row.
    select_row(index.row());
  } else if (const std::optional<int> row = selected_row()) {
    index = model()->index(*row, 0);
  }
  if (index.isValid()) emit context_menu_requested(index.row(), event->globalPos());
}

}  // namespace tovr::ui
