/*
 * Tag list view: refresh rebuilds the rows from the database and keeps the previous selection.
 * Selecting a row, only while active_selector_ is set and the wallet is open, applies that row's
 * tag filter to the document and may empty the search box.
 */
#include "ui/tags_view.h"

#include "ui/wait_cursor.h"

namespace tovr::ui {

CTagsView::CTagsView(ListContext& context, QWidget* parent)
    : CWalletListView(QStringLiteral("Tags"), parent), context_(context) {
  setModel(&model_);
  connect(this, &CWalletListView::row_selected, this, &CTagsView::on_row_selected);
}

void CTagsView::refresh() {
  app::CTovrinWalletDoc& doc = context_.doc;
  if (!doc.is_open()) return;
  const std::optional<int> kept = selected_row();
  // The wait cursor appears only for more than kManyRows tags.
  WaitCursor wait(doc.database()->tag_count() > kManyRows);
  model_.set_rows(tag_rows(*doc.database()));
  // No created row is passed, so only the kept row or the default decides the selection.
  select_row(app::refreshed_selection(kept, model_.rowCount(), std::nullopt));
}

void CTagsView::clear() { model_.clear(); }

void CTagsView::on_row_selected(int row) {
  // Selections made while active_selector_ is unset never change the filter.
  if (!active_selector_ || !context_.doc.is_open()) return;
  if (app::select_tag_row(
          context_.doc,
          app::tag_filter_of_row(model_.value_at(row, app::kAllTagsValue), model_.tag_at(row)),
          context_.created))
    context_.empty_search_box();
}

}  // namespace tovr::ui
