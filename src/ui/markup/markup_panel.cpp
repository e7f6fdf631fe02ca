#include "ui/markup/markup_panel.h"

#include <QPainter>
#include <QPainterPath>

namespace tovr::ui {

// Paints the panel's background and optional rounded border inside its contents rect, so the
// contents margins, which hold the element's margin, stay unpainted. The setters store the brush
// or geometry and schedule a repaint.
MarkupPanel::MarkupPanel(QWidget* parent) : QWidget(parent) {}

void MarkupPanel::set_background(const QBrush& brush) {
  background_ = brush;
  update();
}

void MarkupPanel::set_border(const QBrush& brush, const QMargins& thickness, qreal radius) {
  border_brush_ = brush;
  border_ = thickness;
  radius_ = radius;
  update();
}

void MarkupPanel::paintEvent(QPaintEvent*) {
  // A border counts only when it has a brush and at least one nonzero side.
  const bool has_border = border_brush_.style() != Qt::NoBrush && !border_.isNull();
  if (background_.style() == Qt::NoBrush && !has_border) return;
  QPainter painter(this);
  painter.setPen(Qt::NoPen);
  const QRectF outer = contentsRect();
  if (radius_ > 0) painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer_path;
  outer_path.addRoundedRect(outer, radius_, radius_);
  if (!has_border) {
    painter.fillPath(outer_path, background_);
    return;
  }
  const QRectF inner = outer.marginsRemoved(QMarginsF(border_));
  // Inner corners shrink by the thicker of the left and top sides: radius 8 with thickness 3 gives
  // 5, and never below 0.
  const qreal inner_radius = qMax<qreal>(0, radius_ - qMax(border_.left(), border_.top()));
  QPainterPath inner_path;
  inner_path.addRoundedRect(inner, inner_radius, inner_radius);
  // The border fills only the ring between the two paths, so a background brush is painted inside
  // the inner path and never under the border.
  painter.fillPath(outer_path.subtracted(inner_path), border_brush_);
  if (background_.style() != Qt::NoBrush) painter.fillPath(inner_path, background_);
}

}  // namespace tovr::ui
