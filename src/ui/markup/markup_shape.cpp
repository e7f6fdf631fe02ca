/*
 * Draws the Rectangle and Line markup elements as a plain widget. The setters store the stroke,
 * corner radii and line geometry. sizeHint gives a preferred size only for lines. paintEvent draws
 * into the contents rect: it rounds a rectangle, or places a line, which can be stretched to fill
 * the box.
 */
#include "ui/markup/markup_shape.h"

#include <QPainter>
#include <QPen>
#include <cmath>

namespace tovr::ui {

MarkupShape::MarkupShape(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

void MarkupShape::set_stroke(const QBrush& brush, qreal thickness) {
  stroke_ = brush;
  thickness_ = thickness;
}

void MarkupShape::set_radius(qreal x, qreal y) {
  radius_x_ = x;
  radius_y_ = y;
}

void MarkupShape::set_line(const QLineF& line, bool stretch) {
  line_ = line;
  stretch_ = stretch;
}

// A rectangle asks for no size of its own. A line asks for room up to its farthest point plus half
// its stroke, so (0,0)-(10,4) with thickness 2 gives 11×5. A stretched line asks only for its
// stroke's height.
QSize MarkupShape::sizeHint() const {
  QSize size(0, 0);
  if (kind_ == Kind::Line) {
    const qreal right = qMax(line_.x1(), line_.x2());
    const qreal bottom = qMax(line_.y1(), line_.y2());
    size = QSize(static_cast<int>(std::ceil(right + thickness_ / 2)),
                 static_cast<int>(std::ceil(bottom + thickness_ / 2)));
    if (stretch_) size = QSize(0, static_cast<int>(std::ceil(thickness_)));
  }
  return size.grownBy(contentsMargins());
}

void MarkupShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = contentsRect();
  const bool has_stroke = stroke_.style() != Qt::NoBrush && thickness_ > 0;
  const QPen pen =
      has_stroke ? QPen(stroke_, thickness_, Qt::SolidLine, Qt::FlatCap) : QPen(Qt::NoPen);
  if (kind_ == Kind::Rectangle) {
    if (radius_x_ > 0 || radius_y_ > 0) painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so insetting by half its width keeps the stroke inside
    // the widget rather than clipped.
    const qreal inset = has_stroke ? thickness_ / 2 : 0;
    const QRectF rect = box.adjusted(inset, inset, -inset, -inset);
    painter.setPen(pen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(rect, radius_x_, radius_y_);
    return;
  }
  if (!has_stroke) return;
  QLineF line = line_.translated(box.topLeft());
  if (stretch_) {
    // Scale the line's bounds onto the box, keeping a flat line in the box's middle.
    const QRectF bounds = QRectF(line_.p1(), line_.p2()).normalized();
    // Flat bounds map to the box's middle. Otherwise y spans the height less the stroke, shifted
    // by half of it: with a box height of 20, thickness 2 and bounds 0..10, y=0 maps to 1 and y=10
    // maps to 19.
    auto map = [&](QPointF p) {
      const qreal x = bounds.width() > 0 ? (p.x() - bounds.left()) / bounds.width() * box.width()
                                         : box.width() / 2;
      const qreal y = bounds.height() > 0
                          ? (p.y() - bounds.top()) / bounds.height() * (box.height() - thickness_)
                          : (box.height() - thickness_) / 2;
      return box.topLeft() + QPointF(x, y + thickness_ / 2);
    };
    line = QLineF(map(line_.p1()), map(line_.p2()));
  }
  // Only diagonal lines are antialiased, so horizontal and vertical lines stay sharp.
  if (line.dx() != 0 && line.dy() != 0) painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.drawLine(line);
}

}  // namespace tovr::ui
