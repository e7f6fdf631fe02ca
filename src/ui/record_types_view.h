#pragma once
// CRecordTypesView: the Types list. "All Types" and every record type with its record count;
// while it is the active selector, the selected row is the document's type filter. Only real
// types (not "All Types", not the unassigned type) can be edited, duplicated or deleted.
// GUI thread only.
#include <cstdint>
#include <optional>

#include "ui/list_context.h"
#include "ui/list_models.h"
#include "ui/wallet_list_view.h"

namespace tovr::ui {

class CRecordTypesView : public CWalletListView {
  Q_OBJECT

 public:
  /// context must outlive the view.
  explicit CRecordTypesView(ListContext& context, QWidget* parent = nullptr);

  /// Rebuilds the rows from the open wallet and selects the row selected before, or the type
  /// just created; the selection applies its filter (when active). Nothing while closed.
  void refresh();
  /// Lets go of the wallet (at the lock).
  void clear();

  /// Whether this list drives the filter (its tab was activated last).
  bool is_active_selector() const { return active_selector_; }
  void set_active_selector(bool active) { active_selector_ = active; }

  /// The selected row's type id (0 for "All Types", -1 unassigned); nullopt without a selection.
  std::optional<std::int32_t> selected_type_id() const;
  bool real_type_selected() const;

  /// Deletes the selected real type (the caller asked first). An error is shown and the list
  /// stays as it was.
  void delete_selected_type();
  /// Duplicates the selected real type under the first free "copy" name; the refresh that
  /// follows selects the copy. An error is shown.
  void duplicate_selected_type();

  FilterListModel& list_model() { return model_; }

 private:
  void on_row_selected(int row);

  ListContext& context_;
  FilterListModel model_{false};
  bool active_selector_ = false;
};

}  // namespace tovr::ui
