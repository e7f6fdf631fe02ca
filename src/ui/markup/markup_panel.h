#pragma once
// The widget behind Page, Grid, StackPanel and Border: a background brush (solid or gradient,
// stretched over the element), an optional border with rounded corners, and a layout for the
// children. The element's margin is the widget's contents margins: nothing is painted there.
#include <QBrush>
#include <QMargins>
#include <QWidget>

namespace tovr::ui {

class MarkupPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MarkupPanel(QWidget* parent = nullptr);

  void set_background(const QBrush& brush);
  /// thickness per side; radius rounds the outer corners.
  void set_border(const QBrush& brush, const QMargins& thickness, qreal radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush background_ = Qt::NoBrush;
  QBrush border_brush_ = Qt::NoBrush;
  QMargins border_;
  qreal radius_ = 0;
};

}  // namespace tovr::ui
