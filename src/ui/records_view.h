#pragma once
// CRecordsView: the Records list, the records of the current query in the record set's order.
// The selected row is the document's selected record. GUI thread only.
#include <cstdint>
#include <optional>

#include "ui/list_context.h"
#include "ui/list_models.h"
#include "ui/wallet_list_view.h"

namespace tovr::ui {

class CRecordsView : public CWalletListView {
  Q_OBJECT

 public:
  /// context must outlive the view.
  explicit CRecordsView(ListContext& context, QWidget* parent = nullptr);

  /// Rebuilds the rows from the record set and selects the row selected before (the first when
  /// none was), or the record just created; without rows the document has no selected record.
  /// Nothing while closed.
  void refresh();
  /// Lets go of the wallet (at the lock).
  void clear();

  std::optional<std::int32_t> selected_record_id() const;
  /// Messages 2038 and 2039: the row before or after the selected one, when there is one.
  void select_previous();
  void select_next();

  /// Deletes the selected record (the caller asked first). An error is shown and the list stays
  /// as it was.
  void delete_selected_record();
  /// Duplicates the selected record; the refresh that follows selects the copy. An error is
  /// shown.
  void duplicate_selected_record();

  RecordsModel& list_model() { return model_; }

 private:
  void on_row_selected(int row);

  ListContext& context_;
  RecordsModel model_{context_.doc};
};

}  // namespace tovr::ui
