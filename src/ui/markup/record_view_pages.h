#pragma once
// The record view's pages: the templates of each look, kept as resources, and the header and
// fields pages rendered for one record. CRecordView and CFloatingRecordWnd show these pages and
// handle their Tags (app::record_view_action).
#include <memory>

#include "app/record_view_markup.h"
#include "ui/markup/markup_page.h"

namespace tovr::ui {

enum class RecordViewLook {
  Docked,    ///< the Info pane: light, with previous/next, popup, starred mark and tags
  Floating,  ///< the floating window: dark, mask and close buttons only, no tags section
};

/// The Tag of the fields page's notes box.
inline constexpr char16_t kNotesBoxTag[] = u"EditNotes";

/// The look's templates, read from the resources (":/markup/..."). A template that cannot be read
/// is empty, and rendering it fails.
const app::RecordViewTemplates& record_view_templates(RecordViewLook look);

/// The header page of data. Throws MarkupError when the template cannot be rendered.
std::unique_ptr<MarkupPage> render_record_header(const app::RecordViewTemplates& templates,
                                                 const app::RecordViewData& data, bool masked);

/// The fields page of data (rows, tags, notes box). Throws MarkupError as above.
std::unique_ptr<MarkupPage> render_record_fields(const app::RecordViewTemplates& templates,
                                                 const app::RecordViewData& data, bool masked);

}  // namespace tovr::ui
