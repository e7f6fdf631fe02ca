/*
 * Fills the Types list model from the open wallet and keeps its selection across refreshes. A
 * selection change applies the type filter only while the view is the active selector; deleting
 * and duplicating act on the selected real type through the wallet database and show any Exception
 * in a message box. A duplicate only records the new id in the context, which the next refresh
 * selects.
 */
#include "ui/record_types_view.h"

#include "core/errors.h"
#include "ui/message_box.h"
#include "ui/wait_cursor.h"
#include "wallet/record_type.h"

namespace tovr::ui {

CRecordTypesView::CRecordTypesView(ListContext& context, QWidget* parent)
    : CWalletListView(QStringLiteral("Types"), parent), context_(context) {
  setModel(&model_);
  connect(this, &CWalletListView::row_selected, this, &CRecordTypesView::on_row_selected);
}

void CRecordTypesView::refresh() {
  app::CTovrinWalletDoc& doc = context_.doc;
  if (!doc.is_open()) return;
  // The selection is taken before the rows are rebuilt.
  const std::optional<int> kept = selected_row();
  // The wait cursor shows only when the type count exceeds kManyRows.
  WaitCursor wait(doc.record_set()->type_count() > kManyRows);
  model_.set_rows(type_rows(*doc.database(), *doc.record_set()));
  std::optional<int> created_row;
  if (context_.created.type_id) created_row = model_.row_of(*context_.created.type_id);
  // app::refreshed_selection chooses among the kept row, the created type's row and the new row
  // count.
  select_row(app::refreshed_selection(kept, model_.rowCount(), created_row));
}

void CRecordTypesView::clear() { model_.clear(); }

std::optional<std::int32_t> CRecordTypesView::selected_type_id() const {
  const std::optional<int> row = selected_row();
  if (!row) return std::nullopt;
  return model_.value_at(*row, app::kAllTypesValue);
}

bool CRecordTypesView::real_type_selected() const {
  const std::optional<std::int32_t> id = selected_type_id();
  return id && app::is_real_type(*id);
}

void CRecordTypesView::on_row_selected(int row) {
  // Only the active selector filters: a refresh of the other list must not add its filter.
  if (!active_selector_ || !context_.doc.is_open()) return;
  // When app::select_type_row answers true, the search box is emptied as well.
  if (app::select_type_row(context_.doc, model_.value_at(row, app::kAllTypesValue),
                           context_.created))
    context_.empty_search_box();
}

void CRecordTypesView::delete_selected_type() {
  const std::optional<int> row = selected_row();
  if (!row || !real_type_selected() || !context_.doc.is_open()) return;
  try {
    wallet::Ref<wallet::RecordType> type =
        context_.doc.database()->get_type(model_.value_at(*row, app::kAllTypesValue));
    // The type is made editable before remove() is called on it.
    wallet::WalletObj::make_editable(type);
    type->remove();
  } catch (const Exception& e) {
    // On error the row and the selection stay as they were.
    show_error(e);
    return;
  }
  // The row is removed from the model directly, and the selection moves to a neighbouring row.
  model_.remove_row(*row);
  select_row(app::selection_after_delete(*row, model_.rowCount()));
}

void CRecordTypesView::duplicate_selected_type() {
  const std::optional<std::int32_t> id = selected_type_id();
  if (!id || !app::is_real_type(*id) || !context_.doc.is_open()) return;
  try {
    // The new id is kept in the context so that the next refresh selects the copy; nothing
    // refreshes here.
    context_.created.type_id = app::duplicate_type(*context_.doc.database(), *id);
  } catch (const Exception& e) {
    show_error(e);
  }
}

}  // namespace tovr::ui
