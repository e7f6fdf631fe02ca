#pragma once
// The widgets behind Rectangle and Line.
#include <QBrush>
#include <QLineF>
#include <QWidget>

namespace tovr::ui {

class MarkupShape : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Rectangle, Line };

  explicit MarkupShape(Kind kind, QWidget* parent = nullptr);

  void set_fill(const QBrush& brush) { fill_ = brush; }
  void set_stroke(const QBrush& brush, qreal thickness);
  void set_radius(qreal x, qreal y);
  /// The line's ends in the element's own coordinates; with stretch they are scaled to fill it.
  void set_line(const QLineF& line, bool stretch);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  QBrush fill_ = Qt::NoBrush;
  QBrush stroke_ = Qt::NoBrush;
  qreal thickness_ = 1;
  qreal radius_x_ = 0;
  qreal radius_y_ = 0;
  QLineF line_;
  bool stretch_ = false;
};

}  // namespace tovr::ui
