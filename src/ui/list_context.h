#pragma once
// What the Types, Tags and Records lists share: the document they drive, the created-item marks
// of the main window, and the search box they empty when a filter row is chosen. GUI thread only.
#include <functional>

#include "app/document.h"
#include "app/list_rules.h"

namespace tovr::ui {

struct ListContext {
  app::CTovrinWalletDoc& doc;
  /// Set after an item was made or edited, so that the next refresh selects it.
  app::CreatedItems& created;
  /// Empties the quick-search box; its change notice sets the document's search text.
  std::function<void()> empty_search_box;
};

}  // namespace tovr::ui
