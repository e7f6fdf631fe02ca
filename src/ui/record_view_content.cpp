/*
 * Keeps a copy of one record's data and renders it into two markup pages, header and fields, from
 * one look's templates, handing each page to its CRecordViewPart. show_record stores the data and
 * rebuilds, while clear drops the data and both pages; both end by emitting rebuilt so the host
 * can lay out the parts. Tags activated in either part come back to activate, which handles copies
 * and links itself and passes every other command on through command_requested. Read and render
 * errors of type Exception are traced and become empty results instead of propagating.
 */
#include "ui/record_view_content.h"

#include "app/wallet_event.h"
#include "core/trace.h"
#include "ui/clipboard_service.h"
#include "ui/markup/markup_edit_box.h"
#include "ui/markup/markup_error.h"
#include "ui/record_view_part.h"

namespace tovr::ui {

namespace {

using app::RecordViewCommand;

// Renders one page; a template that cannot be rendered gives none (the part stays empty).
template <class Render>
std::unique_ptr<MarkupPage> render_or_trace(const char* what, Render render) {
  // Only Exception is caught; a null page is what set_page treats as an empty part, so the other
  // part still shows.
  try {
    return render();
  } catch (const Exception& e) {
    trace("record view: the %s cannot be rendered: %s\n", what, e.full_text_utf8().c_str());
    return nullptr;
  }
}

}  // namespace

std::optional<app::RecordViewData> read_record_view_data(app::CTovrinWalletDoc& doc,
                                                         std::int32_t id) {
  // With the wallet closed or no database, nothing is queried.
  if (!doc.is_open() || !doc.database()) return std::nullopt;
  try {
    return app::find_record_view_data(*doc.database(), id);
  } catch (const Exception& e) {
    trace("record view: record %d cannot be read: %s\n", id, e.full_text_utf8().c_str());
    return std::nullopt;
  }
}

RecordViewContent::RecordViewContent(RecordViewLook look, ClipboardService& clipboard,
                                     QWidget* host)
    : QObject(host),
      templates_(record_view_templates(look)),
      clipboard_(clipboard),
      header_(new CRecordViewPart(QStringLiteral("Record header"), host)),
      fields_(new CRecordViewPart(QStringLiteral("Record fields"), host)) {
  header_->setObjectName(QStringLiteral("recordHeader"));
  fields_->setObjectName(QStringLiteral("recordFields"));
  // Both parts stay hidden until the first rebuild shows them.
  header_->hide();
  fields_->hide();
  connect(header_, &CRecordViewPart::activated, this, &RecordViewContent::activate);
  connect(fields_, &CRecordViewPart::activated, this, &RecordViewContent::activate);
}

RecordViewContent::~RecordViewContent() = default;

void RecordViewContent::show_record(app::RecordViewData data, bool masked) {
  // The data is replaced before rendering, so that activate always works on the record the new
  // pages show.
  data_ = std::move(data);
  rebuild(masked);
}

void RecordViewContent::rebuild(bool masked) {
  if (!data_) return;
  const app::RecordViewData& data = *data_;
  header_->set_page(
      render_or_trace("header", [&] { return render_record_header(templates_, data, masked); }));
  std::unique_ptr<MarkupPage> fields = render_or_trace(
      "fields page", [&] { return render_record_fields(templates_, data, masked); });
  // A part of the notes copied from their box goes through the clipboard service too.
  if (MarkupEditBox* notes = fields ? fields->edit_box(QString::fromUtf16(kNotesBoxTag)) : nullptr)
    notes->set_copy_handler([this](const QString& text) { clipboard_.copy(text, tr("Notes")); });
  fields_->set_page(std::move(fields));
  header_->show();
  fields_->show();
  // Emitted even when a page failed to render, so the host lays out whatever parts there are.
  emit rebuilt();
}

void RecordViewContent::clear() {
  // The data is reset before rebuilt is emitted, so has_record() is already false for the
  // handlers, and CRecordView's layout returns early.
  data_.reset();
  header_->set_page(nullptr);
  fields_->set_page(nullptr);
  header_->hide();
  fields_->hide();
  emit rebuilt();
}

void RecordViewContent::activate(const QString& tag) {
  if (!data_) return;
  // The field count is passed along with the Tag so that record_view_action has the size of the
  // current record's field list.
  const app::RecordViewAction action =
      app::record_view_action(app::to_u16(tag), data_->fields.size());
  switch (action.command) {
    case RecordViewCommand::None:
      return;
    case RecordViewCommand::CopyField:
    case RecordViewCommand::CopyTags:
    case RecordViewCommand::CopyNotes:
      // When copy_text yields nothing, the clipboard is left untouched.
      if (const auto copy = app::copy_text(*data_, action))
        clipboard_.copy(app::to_qstring(copy->text), app::to_qstring(copy->label));
      return;
    case RecordViewCommand::OpenField:
    case RecordViewCommand::OpenLink:
      // A link is opened only when link_to_open yields one.
      if (const auto link = app::link_to_open(*data_, action)) opener_.open(app::to_qstring(*link));
      return;
    default:
      // Commands that need the window around the parts, such as previous, next or mask, are left
      // to the host.
      emit command_requested(action.command);
      return;
  }
}

}  // namespace tovr::ui
