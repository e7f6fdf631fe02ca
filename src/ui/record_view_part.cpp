#include "ui/record_view_part.h"

#include <QFocusEvent>
#include <QVBoxLayout>

namespace tovr::ui {

CRecordViewPart::CRecordViewPart(const QString& name, QWidget* parent) : QWidget(parent) {
  setAccessibleName(name);
  // The focus given to the part goes on to the first control of its page.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

CRecordViewPart::~CRecordViewPart() = default;

void CRecordViewPart::set_page(std::unique_ptr<MarkupPage> page) {
  if (page_) {
    page_->hide();
    layout()->removeWidget(page_);
    page_->disconnect(this);
    page_->deleteLater();
  }
  page_ = page.release();
  if (!page_) return;
  page_->setParent(this);
  layout()->addWidget(page_);
  connect(page_, &MarkupPage::activated, this, &CRecordViewPart::activated);
  page_->show();
}

int CRecordViewPart::preferred_height(int width) const {
  return page_ ? page_->preferred_height(width) : 0;
}

void CRecordViewPart::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (!page_) return;
  // The page's controls in focus order: the first one takes the focus, or the last when the focus
  // came backwards.
  QWidget* chosen = nullptr;
  for (QWidget* w = page_->nextInFocusChain(); w != page_ && page_->isAncestorOf(w);
       w = w->nextInFocusChain()) {
    if (!w->isVisibleTo(page_) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    chosen = w;
    if (event->reason() != Qt::BacktabFocusReason) break;
  }
  if (chosen) chosen->setFocus(event->reason());
}

}  // namespace tovr::ui
