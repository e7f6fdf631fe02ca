#pragma once
// The widgets behind Image: a picture on its own, and a picture inside a Hyperlink, which is a
// button (focusable, activated by click, Space or Enter) reporting its Tag. Both can swap to the
// picture's "_up" variant while the mouse is over them.
#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "ui/markup/markup_pictures.h"

namespace tovr::ui {

/// How a picture fills the element's box ("Stretch").
enum class PictureStretch { None, Fill, Uniform, UniformToFill };

/// The rectangle a picture of natural size takes in box.
QRect picture_rect(const QRect& box, QSize natural, PictureStretch stretch);

class MarkupImage : public QWidget {
  Q_OBJECT

 public:
  /// size: the element's Width and Height (each may be -1 for the picture's own).
  MarkupImage(HoverPicture picture, QSize size, PictureStretch stretch, QWidget* parent = nullptr);
  const QString& source() const { return picture_.source(); }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  HoverPicture picture_;
  QSize size_;
  PictureStretch stretch_;
  bool hovered_ = false;
};

class MarkupImageButton : public QAbstractButton {
  Q_OBJECT

 public:
  using Handler = std::function<void(const QString& tag)>;
  MarkupImageButton(HoverPicture picture, QSize size, QString tag, Handler handler,
                    QWidget* parent = nullptr);
  const QString& source() const { return picture_.source(); }
  const QString& tag() const { return tag_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return contentsRect().contains(pos); }

 private:
  HoverPicture picture_;
  QSize size_;
  QString tag_;
};

}  // namespace tovr::ui
