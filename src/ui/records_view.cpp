/*
 * Keeps the records list model in step with the document and the document's selected record in
 * step with the list. refresh reloads the model and picks a row with refreshed_selection,
 * preferring a record just created. Selecting a row writes its record id into the document.
 * Deleting and duplicating act on the database first, and the list changes only after that
 * succeeds; errors are shown to the user. Whenever no row is left selected, the document's
 * selection is set to -1.
 */
#include "ui/records_view.h"

#include "core/errors.h"
#include "ui/message_box.h"
#include "ui/wait_cursor.h"
#include "wallet/record.h"

namespace tovr::ui {

CRecordsView::CRecordsView(ListContext& context, QWidget* parent)
    : CWalletListView(QStringLiteral("Records"), parent), context_(context) {
  setModel(&model_);
  connect(this, &CWalletListView::row_selected, this, &CRecordsView::on_row_selected);
}

void CRecordsView::refresh() {
  app::CTovrinWalletDoc& doc = context_.doc;
  if (!doc.is_open()) return;
  const std::optional<int> kept = selected_row();
  // The wait cursor appears only when the record set has more than kManyRows records.
  WaitCursor wait(doc.record_set()->record_count() > kManyRows);
  model_.reload();
  std::optional<int> created_row;
  // duplicate_selected_record stores the copy's id here, so the refresh that follows can select
  // the copy.
  if (context_.created.record_id) created_row = model_.row_of(*context_.created.record_id);
  const std::optional<int> row = app::refreshed_selection(kept, model_.rowCount(), created_row);
  select_row(row);
  // With no row to select, the document's selected record is cleared directly.
  if (!row) doc.set_selected_record(-1);
}

void CRecordsView::clear() { model_.clear(); }

std::optional<std::int32_t> CRecordsView::selected_record_id() const {
  const std::optional<int> row = selected_row();
  if (!row) return std::nullopt;
  return model_.value_at(*row);
}

void CRecordsView::select_previous() {
  const std::optional<int> row = selected_row();
  // On the first row, nothing changes.
  if (row && *row > 0) select_row(*row - 1);
}

void CRecordsView::select_next() {
  const std::optional<int> row = selected_row();
  // On the last row, nothing changes.
  if (row && *row + 1 < model_.rowCount()) select_row(*row + 1);
}

void CRecordsView::on_row_selected(int row) {
  // Row selections that arrive while the wallet is closed are ignored.
  if (context_.doc.is_open()) context_.doc.set_selected_record(model_.value_at(row));
}

void CRecordsView::delete_selected_record() {
  const std::optional<int> row = selected_row();
  if (!row || !context_.doc.is_open()) return;
  try {
    wallet::Ref<wallet::Record> record = context_.doc.database()->get_record(model_.value_at(*row));
    // The record is made editable before remove() is called on it.
    wallet::WalletObj::make_editable(record);
    record->remove();
  } catch (const Exception& e) {
    show_error(e);
    return;
  }
  // The row is dropped only after the database removal succeeded, so a failure leaves the list as
  // it was.
  model_.remove_row(*row);
  const std::optional<int> next = app::selection_after_delete(*row, model_.rowCount());
  if (next) setFocus(Qt::OtherFocusReason);
  select_row(next);
  if (!next) context_.doc.set_selected_record(-1);
}

void CRecordsView::duplicate_selected_record() {
  const std::optional<std::int32_t> id = selected_record_id();
  if (!id || !context_.doc.is_open()) return;
  try {
    // The new id is only stored here; the list shows the copy after the next refresh.
    context_.created.record_id = app::duplicate_record(*context_.doc.database(), *id);
  } catch (const Exception& e) {
    show_error(e);
  }
}

}  // namespace tovr::ui
