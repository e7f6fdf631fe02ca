/*
 * Shows markup pictures as widgets. MarkupImage shows a HoverPicture that changes while the mouse
 * is over it. MarkupImageButton is a focusable button that also shows the hover picture while
 * focused, and passes its tag to a handler when clicked. Both resolve their size once at
 * construction and paint through picture_rect, which places the picture in the contents box by
 * stretch mode.
 */
#include "ui/markup/markup_image.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace tovr::ui {

namespace {

// Width and height from the element, the missing ones from the picture (keeping its shape).
QSize resolved_size(QSize given, const HoverPicture& picture) {
  // A negative side is unset. Example: given width 100, unset height and a natural 200x50 gives
  // 100x25 (100*50/200). With both sides unset the natural size is used; a picture with no size
  // turns unset sides into 0.
  if (given.width() >= 0 && given.height() >= 0) return given;
  const QSize natural = picture.natural_size();
  if (natural.isEmpty()) return QSize(qMax(0, given.width()), qMax(0, given.height()));
  if (given.width() >= 0)
    return QSize(given.width(), given.width() * natural.height() / natural.width());
  if (given.height() >= 0)
    return QSize(given.height() * natural.width() / natural.height(), given.height());
  return natural;
}

void paint_picture(QWidget* widget, QPainter& painter, const HoverPicture& picture, bool hovered,
                   QSize element_size, PictureStretch stretch) {
  const QRect box = widget->contentsRect();
  // With Fill the element size is ignored and the whole contents box is used.
  const QSize natural = stretch == PictureStretch::Fill ? box.size() : element_size;
  const QRect target = picture_rect(box, natural, stretch);
  if (target.isEmpty()) return;
  const QPixmap pixmap = picture.pixmap(hovered, target.size(), widget->devicePixelRatioF());
  if (!pixmap.isNull()) painter.drawPixmap(target, pixmap);
}

}  // namespace

QRect picture_rect(const QRect& box, QSize natural, PictureStretch stretch) {
  // An empty box or natural size gives an empty rect, which the painter skips.
  if (box.isEmpty() || natural.isEmpty()) return {};
  QSize size = natural;
  switch (stretch) {
    case PictureStretch::None:
      break;
    case PictureStretch::Fill:
      size = box.size();
      break;
    case PictureStretch::Uniform:
      size = natural.scaled(box.size(), Qt::KeepAspectRatio);
      break;
    case PictureStretch::UniformToFill:
      // Example: natural 200x100 in a 100x100 box. Uniform gives 100x50. UniformToFill gives
      // 200x100, centred so that it overflows the box left and right.
      size = natural.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
      break;
  }
  QRect rect(QPoint(), size);
  rect.moveCenter(box.center());
  return rect;
}

MarkupImage::MarkupImage(HoverPicture picture, QSize size, PictureStretch stretch, QWidget* parent)
    : QWidget(parent),
      picture_(std::move(picture)),
      size_(resolved_size(size, picture_)),
      stretch_(stretch) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize MarkupImage::sizeHint() const { return size_.grownBy(contentsMargins()); }

void MarkupImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint_picture(this, painter, picture_, hovered_, size_, stretch_);
}

void MarkupImage::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void MarkupImage::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

MarkupImageButton::MarkupImageButton(HoverPicture picture, QSize size, QString tag, Handler handler,
                                     QWidget* parent)
    : QAbstractButton(parent),
      picture_(std::move(picture)),
      size_(resolved_size(size, picture_)),
      tag_(std::move(tag)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);  // repaint on enter and leave
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The handler moves into the lambda; a null handler makes a click do nothing.
  connect(this, &QAbstractButton::clicked, this, [this, handler = std::move(handler)] {
    if (handler) handler(tag_);
  });
}

QSize MarkupImageButton::sizeHint() const { return size_.grownBy(contentsMargins()); }

void MarkupImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Keyboard focus shows the hover picture too, so the focused button stands out.
  paint_picture(this, painter, picture_, underMouse() || hasFocus(), size_,
                PictureStretch::Uniform);
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    // Drawn after the picture, so the focus frame lies on top of it.
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

}  // namespace tovr::ui
