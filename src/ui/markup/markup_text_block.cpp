/*
 * Shows formatted text from a QTextDocument that the renderer fills, measures it for layouts,
 * paints it and turns clicks or keys on its anchors into calls of the link handler. The renderer
 * fills document(), calls add_link() for each hyperlink to get the anchor text its characters
 * carry, and then calls content_ready(), which measures the unwrapped size and turns on focus and
 * mouse tracking when there are links. With wrapping, heightForWidth() lays the document out at a
 * trial width and caches the answer. A press records the link under the pointer, and the release
 * activates it only if the same link is still there.
 */
#include "ui/markup/markup_text_block.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextOption>
#include <cmath>

namespace tovr::ui {

// A zero document margin leaves the spacing to contentsMargins() alone; undo history would only
// record the renderer's insertions.
MarkupTextBlock::MarkupTextBlock(QWidget* parent) : QWidget(parent) {
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
  // This also sets the size policy, so a new block starts without height-for-width.
  set_wrapping(false);
}

// The anchor is the link's index as decimal text: the first link is "0", the second "1". link_at()
// parses it back.
QString MarkupTextBlock::add_link(const QString& tag) {
  links_.push_back(tag);
  return QString::number(links_.size() - 1);
}

void MarkupTextBlock::set_wrapping(bool wrap) {
  wrap_ = wrap;
  QTextOption option = document_.defaultTextOption();
  // Breaks inside a word only where the word alone is wider than the line.
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  document_.setDefaultTextOption(option);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask heightForWidth() only when the policy says so; this matches hasHeightForWidth().
  policy.setHeightForWidth(wrap);
  setSizePolicy(policy);
}

void MarkupTextBlock::set_text_alignment(Qt::Alignment alignment) {
  QTextOption option = document_.defaultTextOption();
  option.setAlignment(alignment);
  document_.setDefaultTextOption(option);
}

void MarkupTextBlock::content_ready() {
  // -1 removes the width limit, so idealWidth() and size() give the single-line extent.
  document_.setTextWidth(-1);
  const QSizeF natural = document_.size();
  natural_size_ = QSize(static_cast<int>(std::ceil(document_.idealWidth())),
                        static_cast<int>(std::ceil(natural.height())));
  // Forces the next heightForWidth() to lay out the new content again.
  cached_width_ = -1;
  if (accessibleName().isEmpty()) setAccessibleName(text());
  // Focus is needed for Enter and Space, and mouse tracking for the pointing cursor over a link.
  if (!links_.empty()) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    if (accessibleDescription().isEmpty()) setAccessibleDescription(tr("Link"));
  }
  updateGeometry();
}

// The method is const but changes the width of the mutable document; callers put back the width
// used for painting.
QSizeF MarkupTextBlock::text_size_for_width(qreal width) const {
  document_.setTextWidth(width);
  return document_.size();
}

QSize MarkupTextBlock::sizeHint() const {
  const QMargins m = contentsMargins();
  return natural_size_.grownBy(m);
}

QSize MarkupTextBlock::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  if (!wrap_) return natural_size_.grownBy(m);
  // A wrapping text can narrow down to a few characters; its height follows from the width.
  const int narrow = qMin(natural_size_.width(), fontMetrics().averageCharWidth() * 4);
  return QSize(narrow + m.left() + m.right(), natural_size_.height() + m.top() + m.bottom());
}

int MarkupTextBlock::heightForWidth(int width) const {
  if (!wrap_) return sizeHint().height();
  if (width != cached_width_) {
    const QMargins m = contentsMargins();
    // At least 1 px: a width of 10 with margins of 6 and 6 lays out at 1, not at -2.
    const qreal text_width = qMax(1, width - m.left() - m.right());
    cached_height_ = static_cast<int>(std::ceil(text_size_for_width(text_width).height())) +
                     m.top() + m.bottom();
    cached_width_ = width;
    // Puts back the painting width, since the measurement left the trial width in the document.
    document_.setTextWidth(wrap_ ? qMax(1, contentsRect().width()) : -1);
  }
  return cached_height_;
}

void MarkupTextBlock::resizeEvent(QResizeEvent*) {
  // The wrap width follows the contents rectangle after each resize.
  document_.setTextWidth(wrap_ ? qMax(1, contentsRect().width()) : -1);
}

void MarkupTextBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  if (background_.style() != Qt::NoBrush) painter.fillRect(area, background_);
  painter.save();
  painter.translate(area.topLeft());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // Text without a colour of its own takes the colour of labels, not of edit fields.
  context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
  // Unwrapped text wider than the block is cut at the contents rectangle.
  context.clip = QRectF(0, 0, area.width(), area.height());
  painter.setClipRect(context.clip);
  document_.documentLayout()->draw(&painter, context);
  painter.restore();
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    const QSizeF text = document_.size();
    // The focus frame covers the text, no larger than the contents area, grown by 1 px on each
    // side.
    option.rect =
        QRect(area.topLeft(), QSize(qMin<int>(std::ceil(document_.idealWidth()), area.width()),
                                    qMin<int>(std::ceil(text.height()), area.height())))
            .adjusted(-1, -1, 1, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// Answers an index into links_, not the Tag itself.
int MarkupTextBlock::link_at(const QPointF& pos) const {
  if (links_.empty()) return -1;
  const QString anchor =
      document_.documentLayout()->anchorAt(pos - QPointF(contentsRect().topLeft()));
  bool ok = false;
  const int index = anchor.toInt(&ok);
  // A point off any anchor gives an empty string, which fails toInt, so the answer is -1.
  return ok && index >= 0 && static_cast<std::size_t>(index) < links_.size() ? index : -1;
}

void MarkupTextBlock::activate(int link) {
  if (link_handler_ && link >= 0) link_handler_(links_[static_cast<std::size_t>(link)]);
}

void MarkupTextBlock::mouseMoveEvent(QMouseEvent* event) {
  if (link_at(event->position()) >= 0) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void MarkupTextBlock::mousePressEvent(QMouseEvent* event) {
  // Any other button clears a pending press.
  pressed_link_ = event->button() == Qt::LeftButton ? link_at(event->position()) : -1;
  if (pressed_link_ >= 0) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MarkupTextBlock::mouseReleaseEvent(QMouseEvent* event) {
  // The pending press is cleared whatever happens next.
  const int pressed = std::exchange(pressed_link_, -1);
  if (pressed >= 0 && event->button() == Qt::LeftButton) {
    // A release off the pressed link activates nothing but is still accepted.
    if (link_at(event->position()) == pressed) activate(pressed);
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MarkupTextBlock::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Only the first link can be opened from the keyboard.
  if (!links_.empty() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    activate(0);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tovr::ui
