#pragma once
// CRecordViewPart: one part of a record view, the header or the fields, showing one rendered
// markup page over its whole area. Each rebuild hands it a new page; the Tags of the page's links
// and buttons are passed on through activated(). Mouse presses and double clicks the page does
// not take go on to the view around it (Qt passes ignored mouse events to the parent). GUI thread
// only.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/markup/markup_page.h"

namespace tovr::ui {

class CRecordViewPart : public QWidget {
  Q_OBJECT

 public:
  /// name: the part's accessible name ("Record header", "Record fields").
  CRecordViewPart(const QString& name, QWidget* parent);
  ~CRecordViewPart() override;

  /// Shows page in place of the one before; null leaves the part empty. The page before is hidden
  /// at once and deleted when control is back in the event loop: it may be the page whose button
  /// asked for this rebuild.
  void set_page(std::unique_ptr<MarkupPage> page);
  MarkupPage* page() const { return page_; }

  /// The height the page's content wants at width (for a scrolled page, all of it); 0 when empty.
  int preferred_height(int width) const;

 signals:
  void activated(const QString& tag);

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  QPointer<MarkupPage> page_;
};

}  // namespace tovr::ui
