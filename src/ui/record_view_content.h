#pragma once
// What a record view shows, shared by the docked view (CRecordView) and the floating window
// (CFloatingRecordWnd): the record's data copied out of the database and the two parts (header and
// fields) rendered from one look's templates; each window keeps its own masked flag. It carries
// out the Tags that need no window around it: copies go to the clipboard service (always the full,
// unmasked text; the Tags hold field indexes, not values), as does a part of the notes copied from
// their box, and links go to the link opener. The Tags that concern the window (previous, next,
// popup, close, mask) are passed on through command_requested(). GUI thread only.
#include <QObject>
#include <optional>

#include "app/document.h"
#include "app/record_view_data.h"
#include "ui/markup/link_opener.h"
#include "ui/markup/record_view_pages.h"

namespace tovr::ui {

class ClipboardService;
class CRecordViewPart;

/// What the view shows of the record with id in doc's open wallet; nothing while closed, for -1,
/// for an id no record has, and for a record that cannot be read (the error is traced).
std::optional<app::RecordViewData> read_record_view_data(app::CTovrinWalletDoc& doc,
                                                         std::int32_t id);

class RecordViewContent : public QObject {
  Q_OBJECT

 public:
  /// Makes the two parts as children of host (hidden until a record is shown); clipboard must
  /// outlive this object.
  RecordViewContent(RecordViewLook look, ClipboardService& clipboard, QWidget* host);
  ~RecordViewContent() override;

  CRecordViewPart* header() const { return header_; }
  CRecordViewPart* fields() const { return fields_; }

  /// Shows data: both parts are rebuilt (values masked by display style when masked) and shown.
  /// A template that cannot be rendered leaves its part empty (the error is traced).
  void show_record(app::RecordViewData data, bool masked);
  /// Rebuilds both parts from the data already loaded; nothing without a record.
  void rebuild(bool masked);
  /// Forgets the record (its values leave memory with the pages) and hides both parts.
  void clear();

  bool has_record() const { return data_.has_value(); }
  const std::optional<app::RecordViewData>& data() const { return data_; }

  /// How links are opened (tests record them).
  void set_link_opener(LinkOpener opener) { opener_ = std::move(opener); }
  /// What a Tag of the parts does (their links and buttons call this).
  void activate(const QString& tag);

 signals:
  /// A Tag asked for previous, next, popup, close or mask.
  void command_requested(app::RecordViewCommand command);
  /// Both parts were rebuilt or emptied.
  void rebuilt();

 private:
  const app::RecordViewTemplates& templates_;
  ClipboardService& clipboard_;
  LinkOpener opener_;
  CRecordViewPart* header_;
  CRecordViewPart* fields_;
  std::optional<app::RecordViewData> data_;
};

}  // namespace tovr::ui
