#pragma once
// CTagsView: the Tags list. "All", the starred mark and every tag in use with its record count;
// while it is the active selector, the selected row is the document's tag filter. Tag rows have
// no actions of their own. GUI thread only.
#include "ui/list_context.h"
#include "ui/list_models.h"
#include "ui/wallet_list_view.h"

namespace tovr::ui {

class CTagsView : public CWalletListView {
  Q_OBJECT

 public:
  /// context must outlive the view.
  explicit CTagsView(ListContext& context, QWidget* parent = nullptr);

  /// Rebuilds the rows from the open wallet and selects the row selected before; the selection
  /// applies its tag (when active). Nothing while closed.
  void refresh();
  /// Lets go of the wallet (at the lock).
  void clear();

  bool is_active_selector() const { return active_selector_; }
  void set_active_selector(bool active) { active_selector_ = active; }

  FilterListModel& list_model() { return model_; }

 private:
  void on_row_selected(int row);

  ListContext& context_;
  FilterListModel model_{true};
  bool active_selector_ = false;
};

}  // namespace tovr::ui
